#include "ui/commandtable.h"

#include "forms/stylesheets.h"
#include "table/commandcellcontrols.h"
#include "table/wholetextdelegate.h"
#include "ui/widgets.h"

#include <QHeaderView>
#include <QHelpEvent>
#include <QIcon>
#include <QPainter>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QTableWidget>

namespace ui {

using namespace commandrow;

namespace {

constexpr int kRowHeight = 36;

/// The item data of a row's Name cell that hold its remarks and, when they hold one that reads,
/// its expected reply. A row without remarks holds neither: a table of many thousand rows keeps
/// no data for remarks it does not have.
constexpr int kRemarksRole = Qt::UserRole + 0x52;
constexpr int kExpectationRole = Qt::UserRole + 0x53;

/// The bar that marks a row expecting a reply: the blue of the Send buttons, three pixels wide,
/// half the row high, at the left of its Name cell.
const QColor kExpectMarkColour(0x00, 0xA2, 0xFF);
constexpr qreal kExpectMarkWidth = 3;
constexpr qreal kExpectMarkInset = 3;

/// The delegate of the text cells: WholeTextDelegate's cells, with the mark of an expected reply
/// drawn over a Name cell that has one, and the Name cell's tooltip shown over every text cell
/// of its row. A row without an expected reply is drawn by WholeTextDelegate alone.
class CommandTextDelegate : public table::WholeTextDelegate
{
public:
    using WholeTextDelegate::WholeTextDelegate;

    void paint(QPainter *painter, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override
    {
        WholeTextDelegate::paint(painter, option, index);
        if (index.column() != NameColumn || !index.data(kExpectationRole).isValid())
            return;
        const QRectF cell(option.rect);
        const qreal height = cell.height() / 2;
        const QRectF bar(cell.left() + kExpectMarkInset, cell.top() + (cell.height() - height) / 2,
                         kExpectMarkWidth, height);
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        painter->setPen(Qt::NoPen);
        painter->setBrush(kExpectMarkColour);
        painter->drawRoundedRect(bar, kExpectMarkWidth / 2, kExpectMarkWidth / 2);
        painter->restore();
    }

    bool helpEvent(QHelpEvent *event, QAbstractItemView *view, const QStyleOptionViewItem &option,
                   const QModelIndex &index) override
    {
        if (event && event->type() == QEvent::ToolTip && index.isValid() &&
            index.column() != NameColumn && !index.data(Qt::ToolTipRole).isValid()) {
            const QModelIndex name = index.sibling(index.row(), NameColumn);
            if (name.data(Qt::ToolTipRole).isValid())
                return WholeTextDelegate::helpEvent(event, view, option, name);
        }
        return WholeTextDelegate::helpEvent(event, view, option, index);
    }
};

/// Sets `role` of `item` to `value`, adding nothing to an item that holds no such data when
/// `value` is none.
void setRole(QTableWidgetItem *item, int role, const QVariant &value)
{
    if (value.isValid() || item->data(role).isValid())
        item->setData(role, value);
}

} // namespace

CommandTable::CommandTable(QWidget *window)
    : QObject(window), m_table(widget<QTableWidget>(window, "tableWidget_Register"))
{
    // Only slant and weight are the cells' own (plain), so the table's font shows through.
    m_cellFont.setItalic(false);
    m_cellFont.setWeight(QFont::Normal);

    const QSignalBlocker blocker(m_table);
    style();
    m_table->setHorizontalHeaderLabels({tr("System Function"), tr("Select"), tr("Order"),
                                        tr("Addr"), tr("Data"), tr("CRC"), tr("Send")});
    const int widths[ColumnCount] = {200, 63, 75, 75, 245, 75, 63};
    QHeaderView *header = m_table->horizontalHeader();
    for (int column = 0; column < ColumnCount; ++column) {
        m_table->setColumnWidth(column, widths[column]);
        header->setSectionResizeMode(column, column == DataColumn ? QHeaderView::Stretch
                                                                  : QHeaderView::Fixed);
    }

    m_table->setItemDelegate(new CommandTextDelegate(m_table));
    // The Select boxes and Send buttons are drawn, not built per row: a table of many
    // thousand rows loads and scrolls as fast as one of fifteen.
    m_cellControls = new table::CommandCellControls(
        m_table, SelectColumn, SendColumn, forms::styleSheet("selectbox"),
        forms::styleSheet("sendbutton"), QIcon(QStringLiteral(":/Image/Send.png")));
    connect(m_cellControls, &table::CommandCellControls::sendClicked, this, [this] {
        const int row = m_cellControls->clickedSendRow();
        emit sendRequested(row < m_table->rowCount() ? row : -1);
    });

    for (int row = 0; row < kStartRows; ++row)
        writeRow(row, emptyRow());

    // What the user types in a row changes its CRC cell.
    connect(m_table, &QTableWidget::cellChanged, this,
            [this] { refreshCrcCell(m_table->currentRow()); });
    m_table->setContextMenuPolicy(Qt::CustomContextMenu);
}

void CommandTable::style()
{
    QHeaderView *rows = m_table->verticalHeader();
    rows->setSectionResizeMode(QHeaderView::Fixed);
    rows->setDefaultSectionSize(kRowHeight);
    m_table->verticalScrollBar()->setStyleSheet(forms::styleSheet("scrollbar"));
    m_table->horizontalHeader()->setStyleSheet(forms::styleSheet("header"));
    m_table->setStyleSheet(forms::styleSheet("table"));
    m_table->setShowGrid(false);
    m_table->setColumnCount(ColumnCount);
    m_table->setRowCount(kStartRows);
    rows->setVisible(false);
    m_table->setSelectionMode(QAbstractItemView::SingleSelection);
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
}

int CommandTable::rowCount() const
{
    return m_table->rowCount();
}

QString CommandTable::cellText(int row, int column) const
{
    const QTableWidgetItem *item = m_table->item(row, column);
    return item ? item->text() : QString();
}

QString CommandTable::commandText(int row) const
{
    return cellText(row, OrderColumn) + cellText(row, AddrColumn) + cellText(row, DataColumn);
}

bool CommandTable::isChecked(int row) const
{
    return table::CommandCellControls::isSelectChecked(m_table->item(row, SelectColumn));
}

QStringList CommandTable::checkedCommands() const
{
    QStringList texts;
    for (int row = 0; row < m_table->rowCount(); ++row) {
        if (isChecked(row))
            texts << commandText(row);
    }
    return texts;
}

static bool isInside(const QTableWidget *table, int row, int column)
{
    return row >= 0 && row < table->rowCount() && column >= 0 && column < table->columnCount();
}

QString CommandTable::remarks(int row) const
{
    const QTableWidgetItem *item = m_table->item(row, NameColumn);
    return item ? item->data(kRemarksRole).toString() : QString();
}

std::optional<Expectation> CommandTable::expectation(int row) const
{
    const QTableWidgetItem *item = m_table->item(row, NameColumn);
    const QVariant value = item ? item->data(kExpectationRole) : QVariant();
    if (!value.isValid())
        return std::nullopt;
    return value.value<Expectation>();
}

void CommandTable::setRemarks(int row, const QString &remarks)
{
    if (!isInside(m_table, row, NameColumn))
        return;
    QTableWidgetItem *item = m_table->item(row, NameColumn);
    if (!item && remarks.isEmpty())
        return;
    // Remarks are no edit of the row's text: they raise no cell change.
    const QSignalBlocker blocker(m_table);
    if (!item) {
        setText(row, NameColumn, QString());
        item = m_table->item(row, NameColumn);
    }
    const ExpectRemark found = remarks.isEmpty() ? ExpectRemark() : findExpectation(remarks);
    QString tip;
    if (found.valid)
        tip = QStringLiteral("expects %1").arg(found.expectation.description());
    else if (found.found)
        tip = QStringLiteral("expected reply does not read: %1").arg(found.error);
    setRole(item, kRemarksRole, remarks.isEmpty() ? QVariant() : QVariant(remarks));
    setRole(item, kExpectationRole,
            found.valid ? QVariant::fromValue(found.expectation) : QVariant());
    setRole(item, Qt::ToolTipRole, tip.isEmpty() ? QVariant() : QVariant(tip));
}

void CommandTable::setText(int row, int column, const QString &text)
{
    if (!isInside(m_table, row, column))
        return;
    auto *item = new QTableWidgetItem(text, QTableWidgetItem::Type);
    item->setFont(m_cellFont);
    if (!isEditable(Column(column)))
        item->setFlags(Qt::ItemIsEnabled);
    item->setTextAlignment(Qt::AlignCenter);
    m_table->setItem(row, column, item);
}

void CommandTable::setChecked(int row, bool checked)
{
    if (!isInside(m_table, row, SelectColumn))
        return;
    // The box is a checkable item that the cell controls draw as a check box. Putting it there
    // is no edit of the row's text: it raises no cell change.
    const QSignalBlocker blocker(m_table);
    m_table->setItem(row, SelectColumn, table::CommandCellControls::newSelectItem(checked));
}

void CommandTable::setSendButton(int row)
{
    if (!isInside(m_table, row, SendColumn))
        return;
    // The cell controls draw a Send button in every cell of the Send column that holds no item;
    // the button finds its row when it is clicked.
    if (m_table->item(row, SendColumn)) {
        const QSignalBlocker blocker(m_table);
        delete m_table->takeItem(row, SendColumn);
    }
}

void CommandTable::insertEmptyRow(int row)
{
    if (row < 0 || row > m_table->rowCount())
        return; // the table has no such place
    const QSignalBlocker blocker(m_table);
    m_table->insertRow(row);
    writeRow(row, emptyRow());
}

void CommandTable::writeRow(int row, const RowCells &cells)
{
    for (int column = 0; column < ColumnCount; ++column) {
        const auto c = Column(column);
        if (c == SelectColumn)
            setChecked(row, cells.checked);
        else if (c == SendColumn)
            setSendButton(row);
        else
            setText(row, c, cells.text(c));
    }
}

void CommandTable::copyRow(int from, int to)
{
    // Each cell is read just before its copy is written: with the signals on, a write may
    // refresh the current row's CRC cell, and the copy takes the source as it then stands. The
    // CRC text travels as it is; it is not recomputed.
    for (int column = 0; column < ColumnCount; ++column) {
        const auto c = Column(column);
        if (c == SelectColumn)
            setChecked(to, isChecked(from));
        else if (c == SendColumn)
            setSendButton(to);
        else
            setText(to, c, cellText(from, c));
    }
    setRemarks(to, remarks(from));
}

void CommandTable::fillRow(const QStringList &fields, int row)
{
    if (row < 0)
        return;
    const QSignalBlocker blocker(m_table);
    // Rows are written in order; a row past the end is appended rather than lost.
    if (row >= m_table->rowCount()) {
        row = m_table->rowCount();
        m_table->insertRow(row);
    }
    writeRow(row, rowFromFields(fields));
}

void CommandTable::loadRows(const QVector<QStringList> &rows, const QVector<QString> &remarks)
{
    const QSignalBlocker blocker(m_table);
    // Sized once: a row inserted at a time makes the view lay itself out again each time.
    m_table->setRowCount(0);
    m_table->setRowCount(qMax(kStartRows, rows.size()));
    for (int row = 0; row < rows.size(); ++row) {
        writeRow(row, rowFromFields(rows.at(row)));
        if (row < remarks.size() && !remarks.at(row).isEmpty())
            setRemarks(row, remarks.at(row));
    }
    for (int row = rows.size(); row < m_table->rowCount(); ++row)
        writeRow(row, emptyRow());
}

void CommandTable::refreshCrcCell(int row)
{
    // Our own write of the CRC cell must not run this again.
    const QSignalBlocker blocker(m_table);
    if (row < 0 || row >= m_table->rowCount())
        return;
    // Empty rows and delay rows have no CRC.
    const QString order = cellText(row, OrderColumn);
    const QString addr = cellText(row, AddrColumn);
    const QString data = cellText(row, DataColumn);
    // The same texts as last time, not merely equal ones: nothing is read to tell.
    const auto same = [](const QString &a, const QString &b) {
        return a.constData() == b.constData() && a.size() == b.size();
    };
    if (!same(order, m_crcMemo.order) || !same(addr, m_crcMemo.addr) || !same(data, m_crcMemo.data))
        m_crcMemo = {order, addr, data, crcCellText(order, addr, data)};
    if (QTableWidgetItem *item = m_table->item(row, CrcColumn))
        item->setText(m_crcMemo.crc);
}

} // namespace ui
