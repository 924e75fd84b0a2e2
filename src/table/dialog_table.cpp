// The command table: its look, its cells (text items, Select boxes, Send buttons), the command
// text of a row, and the CRC cell that follows the user's typing.
#include "app/dialog.h"
#include "codec/hextext.h"
#include "forms/stylesheets.h"
#include "forms/ui_dialog.h"
#include "table/commandcellcontrols.h"

#include <QHeaderView>
#include <QIcon>
#include <QPalette>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QTableWidget>

namespace {

constexpr int kColumns = 7;
constexpr int kStartRows = 15;
constexpr int kRowHeight = 36;

// Columns of a command row.
constexpr int kNameColumn = 0;
constexpr int kSelectColumn = 1;
constexpr int kOrderColumn = 2;
constexpr int kAddrColumn = 3;
constexpr int kDataColumn = 4;
constexpr int kCrcColumn = 5;
constexpr int kSendColumn = 6;

QString cellText(const QTableWidget *table, int row, int column)
{
    const QTableWidgetItem *item = table->item(row, column);
    return item ? item->text() : QString();
}

} // namespace

void Dialog::setupCommandTable()
{
    QTableWidget *table = ui->tableWidget_Register;
    const QSignalBlocker blocker(table);
    styleTable(table, kColumns, kStartRows);
    table->setHorizontalHeaderLabels({tr("System Function"), tr("Select"), tr("Order"), tr("Addr"),
                                      tr("Data"), tr("CRC"), tr("Send")});

    const int widths[kColumns] = {200, 63, 75, 75, 245, 75, 63};
    QHeaderView *header = table->horizontalHeader();
    for (int column = 0; column < kColumns; ++column) {
        table->setColumnWidth(column, widths[column]);
        header->setSectionResizeMode(column, column == kDataColumn ? QHeaderView::Stretch
                                                                   : QHeaderView::Fixed);
    }

    // The Select boxes and Send buttons are drawn, not built per row: a table of many
    // thousand rows loads and scrolls as fast as one of fifteen.
    m_cellControls = new CommandCellControls(
        table, kSelectColumn, kSendColumn, forms::styleSheet("selectbox"),
        forms::styleSheet("sendbutton"), QIcon(QStringLiteral(":/Image/Send.png")));
    connect(m_cellControls, &CommandCellControls::sendClicked, this, &Dialog::SendOne);

    for (int row = 0; row < kStartRows; ++row)
        writeEmptyCommandRow(row);
}

void Dialog::styleTable(QTableWidget *table, int columnCount, int rowCount)
{
    QHeaderView *rows = table->verticalHeader();
    rows->setSectionResizeMode(QHeaderView::Fixed);
    rows->setDefaultSectionSize(kRowHeight);
    table->verticalScrollBar()->setStyleSheet(forms::styleSheet("scrollbar"));
    table->horizontalHeader()->setStyleSheet(forms::styleSheet("header"));
    table->setStyleSheet(forms::styleSheet("table"));
    table->setShowGrid(false);
    table->setColumnCount(columnCount);
    table->setRowCount(rowCount);
    rows->setVisible(false);
    table->setSelectionMode(QAbstractItemView::SingleSelection);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
}

void Dialog::styleMessageView(QTableView *view)
{
    QHeaderView *rows = view->verticalHeader();
    rows->setSectionResizeMode(QHeaderView::Fixed);
    rows->setDefaultSectionSize(kRowHeight);
    rows->setVisible(false);
    view->verticalScrollBar()->setStyleSheet(forms::styleSheet("scrollbar"));
    view->horizontalHeader()->setStyleSheet(forms::styleSheet("header"));
    // Highlighted sections would repaint the header at every new selected row.
    view->horizontalHeader()->setHighlightSections(false);
    // The colours of the tables' item style sheet, as a palette: a style sheet on the view
    // would be consulted for every cell at every paint, and the log repaints while frames flow.
    view->setFrameShape(QFrame::NoFrame);
    QPalette palette = view->palette();
    palette.setColor(QPalette::Base, Qt::white);
    palette.setColor(QPalette::Window, Qt::white);
    palette.setColor(QPalette::Text, QColor(0x33, 0x33, 0x33));
    palette.setColor(QPalette::HighlightedText, QColor(0x33, 0x33, 0x33));
    view->setPalette(palette);
    view->setShowGrid(false);
    view->setWordWrap(false);
    view->setSelectionMode(QAbstractItemView::SingleSelection);
    view->setSelectionBehavior(QAbstractItemView::SelectRows);
}

void Dialog::setCellText(QTableWidget *table, int row, int column, const QString &text, bool italic,
                         bool bold, bool editable)
{
    auto *item = new QTableWidgetItem(text, QTableWidgetItem::Type);
    // The font sets only slant and weight, so the table's own font shows through. The common
    // plain font is one shared copy: the logs hold many cells.
    if (!italic && !bold) {
        item->setFont(m_cellFont);
    } else {
        QFont font;
        font.setItalic(italic);
        font.setWeight(bold ? QFont::Bold : QFont::Normal);
        item->setFont(font);
    }
    if (!editable)
        item->setFlags(Qt::ItemIsEnabled);
    item->setTextAlignment(Qt::AlignCenter);
    if (row < 0 || row >= table->rowCount() || column < 0 || column >= table->columnCount()) {
        delete item; // the table would not take it
        return;
    }
    table->setItem(row, column, item);
}

static bool isInside(const QTableWidget *table, int row, int column)
{
    return row >= 0 && row < table->rowCount() && column >= 0 && column < table->columnCount();
}

void Dialog::setCellCheckBox(QTableWidget *table, int row, int column, bool checked)
{
    if (!isInside(table, row, column))
        return;
    // The box is a checkable item that the table's cell controls draw as a check box. Putting
    // it there is no edit of the row's text: it raises no cell change.
    const QSignalBlocker blocker(table);
    table->setItem(row, column, CommandCellControls::newSelectItem(checked));
}

void Dialog::setCellSendButton(QTableWidget *table, int row, int column)
{
    if (!isInside(table, row, column))
        return;
    // The table's cell controls draw a Send button in every cell of the Send column that holds
    // no item; the button finds its row when it is clicked.
    if (table->item(row, column)) {
        const QSignalBlocker blocker(table);
        delete table->takeItem(row, column);
    }
}

bool Dialog::isCellChecked(QTableWidget *table, int row, int column) const
{
    return CommandCellControls::isSelectChecked(table->item(row, column));
}

QString Dialog::rowCommandText(int row) const
{
    const QTableWidget *table = ui->tableWidget_Register;
    return cellText(table, row, kOrderColumn) + cellText(table, row, kAddrColumn) +
           cellText(table, row, kDataColumn);
}

bool Dialog::isSendButton(const QObject *button) const
{
    return button && button == m_cellControls;
}

int Dialog::sendButtonRow(const QObject *button) const
{
    if (!isSendButton(button))
        return -1;
    const int row = m_cellControls->clickedSendRow();
    return row < ui->tableWidget_Register->rowCount() ? row : -1;
}

void Dialog::insertEmptyRow(int row)
{
    QTableWidget *table = ui->tableWidget_Register;
    if (row < 0 || row > table->rowCount())
        return; // the table has no such place
    const QSignalBlocker blocker(table);
    table->insertRow(row);
    writeEmptyCommandRow(row);
}

void Dialog::writeEmptyCommandRow(int row)
{
    QTableWidget *table = ui->tableWidget_Register;
    setCellText(table, row, kNameColumn, QString(), false, false, true);
    setCellCheckBox(table, row, kSelectColumn, false);
    setCellText(table, row, kOrderColumn, QString(), false, false, true);
    setCellText(table, row, kAddrColumn, QString(), false, false, true);
    setCellText(table, row, kDataColumn, QString(), false, false, true);
    setCellText(table, row, kCrcColumn, QString(), false, false, false);
    setCellSendButton(table, row, kSendColumn);
}

QString Dialog::crcCellText(const QString &commandText)
{
    QString text = commandText;
    text.remove(QLatin1Char(' '));
    const quint16 crc = crcOfHexText(text);
    // Low byte first, as a frame carries it.
    return hexNumber(crc & 0xFF, 2) + hexNumber(crc >> 8, 2);
}

void Dialog::fillRow(const QStringList &fields, int row)
{
    QTableWidget *table = ui->tableWidget_Register;
    if (row < 0)
        return;
    const QSignalBlocker blocker(table);
    // Rows are written in order; a row past the end is appended rather than lost.
    if (row >= table->rowCount()) {
        row = table->rowCount();
        table->insertRow(row);
    }
    writeCommandRow(fields, row);
}

void Dialog::loadCommandRows(const QVector<QStringList> &rows)
{
    QTableWidget *table = ui->tableWidget_Register;
    const QSignalBlocker blocker(table);
    // Sized once: a row inserted at a time makes the view lay itself out again each time.
    table->setRowCount(0);
    table->setRowCount(qMax(kStartRows, rows.size()));
    for (int row = 0; row < rows.size(); ++row)
        writeCommandRow(rows.at(row), row);
    for (int row = rows.size(); row < table->rowCount(); ++row)
        writeEmptyCommandRow(row);
}

void Dialog::writeCommandRow(const QStringList &fields, int row)
{
    QTableWidget *table = ui->tableWidget_Register;
    // A short list reads its missing fields as empty.
    const QString order = fields.value(1);
    setCellText(table, row, kNameColumn, fields.value(0), false, false, true);
    setCellText(table, row, kOrderColumn, order, false, false, true);
    if (order == delayPrefix) {
        setCellText(table, row, kAddrColumn, QString(), false, false, true);
        setCellText(table, row, kDataColumn, fields.value(2), false, false, true);
        setCellText(table, row, kCrcColumn, QString(), false, false, false);
    } else {
        setCellText(table, row, kAddrColumn, fields.value(2), false, false, true);
        setCellText(table, row, kDataColumn, fields.value(3), false, false, true);
        // Loaded rows always show a CRC, FFFF for an empty command.
        setCellText(table, row, kCrcColumn, crcCellText(rowCommandText(row)), false, false, false);
    }
    setCellCheckBox(table, row, kSelectColumn, false);
    setCellSendButton(table, row, kSendColumn);
}

void Dialog::On_tableWidget_Register_textchange()
{
    refreshCrcCell(ui->tableWidget_Register->currentRow());
}

void Dialog::refreshCrcCell(int row)
{
    QTableWidget *table = ui->tableWidget_Register;
    // Our own write of the CRC cell must not run this again.
    const QSignalBlocker blocker(table);
    if (row < 0 || row >= table->rowCount())
        return;
    QString text = rowCommandText(row);
    text.remove(QLatin1Char(' '));
    // Empty rows and delay rows have no CRC. The prefix test looks at the joined text, so an
    // Order "+" with an Addr "+1" also reads as a delay.
    const QString crc =
        (!text.isEmpty() && text.left(2) != delayPrefix) ? crcCellText(text) : QString();
    if (QTableWidgetItem *item = table->item(row, kCrcColumn))
        item->setText(crc);
}

void Dialog::on_tableWidget_Register_cellChanged(int, int)
{
    On_tableWidget_Register_textchange();
}
