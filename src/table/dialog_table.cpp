// The command table: its look, its cells (text items, Select boxes, Send buttons), the command
// text of a row, and the CRC cell that follows the user's typing.
#include "app/dialog.h"
#include "forms/stylesheets.h"
#include "forms/ui_dialog.h"
#include "table/commandcellcontrols.h"
#include "table/commandrow.h"
#include "table/wholetextdelegate.h"

#include <QHeaderView>
#include <QIcon>
#include <QPalette>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QTableWidget>

namespace {

using namespace commandrow;

constexpr int kStartRows = 15;
constexpr int kRowHeight = 36;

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
    styleTable(table, ColumnCount, kStartRows);
    table->setHorizontalHeaderLabels({tr("System Function"), tr("Select"), tr("Order"), tr("Addr"),
                                      tr("Data"), tr("CRC"), tr("Send")});

    const int widths[ColumnCount] = {200, 63, 75, 75, 245, 75, 63};
    QHeaderView *header = table->horizontalHeader();
    for (int column = 0; column < ColumnCount; ++column) {
        table->setColumnWidth(column, widths[column]);
        header->setSectionResizeMode(column, column == DataColumn ? QHeaderView::Stretch
                                                                  : QHeaderView::Fixed);
    }

    table->setItemDelegate(new WholeTextDelegate(table));
    // The Select boxes and Send buttons are drawn, not built per row: a table of many
    // thousand rows loads and scrolls as fast as one of fifteen.
    m_cellControls = new CommandCellControls(
        table, SelectColumn, SendColumn, forms::styleSheet("selectbox"),
        forms::styleSheet("sendbutton"), QIcon(QStringLiteral(":/Image/Send.png")));
    connect(m_cellControls, &CommandCellControls::sendClicked, this, &Dialog::SendOne);

    for (int row = 0; row < kStartRows; ++row)
        writeRowCells(row, emptyRow());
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
    // The common plain font is one shared copy: the logs hold many cells.
    item->setFont(!italic && !bold ? m_cellFont : cellFont(italic, bold));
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
    return cellText(table, row, OrderColumn) + cellText(table, row, AddrColumn) +
           cellText(table, row, DataColumn);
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
    writeRowCells(row, emptyRow());
}

QFont Dialog::cellFont(bool italic, bool bold)
{
    // Only slant and weight are set, so the table's own font shows through.
    QFont font;
    font.setItalic(italic);
    font.setWeight(bold ? QFont::Bold : QFont::Normal);
    return font;
}

void Dialog::writeRowCells(int row, const commandrow::RowCells &cells)
{
    QTableWidget *table = ui->tableWidget_Register;
    for (int column = 0; column < ColumnCount; ++column) {
        const auto c = Column(column);
        if (c == SelectColumn)
            setCellCheckBox(table, row, c, cells.checked);
        else if (c == SendColumn)
            setCellSendButton(table, row, c);
        else
            setCellText(table, row, c, cells.text(c), false, false, isEditable(c));
    }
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
    writeRowCells(row, rowFromFields(fields));
}

void Dialog::loadCommandRows(const QVector<QStringList> &rows)
{
    QTableWidget *table = ui->tableWidget_Register;
    const QSignalBlocker blocker(table);
    // Sized once: a row inserted at a time makes the view lay itself out again each time.
    table->setRowCount(0);
    table->setRowCount(qMax(kStartRows, rows.size()));
    for (int row = 0; row < rows.size(); ++row)
        writeRowCells(row, rowFromFields(rows.at(row)));
    for (int row = rows.size(); row < table->rowCount(); ++row)
        writeRowCells(row, emptyRow());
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
    // Empty rows and delay rows have no CRC.
    const QString crc = crcCellText(rowCommandText(row));
    if (QTableWidgetItem *item = table->item(row, CrcColumn))
        item->setText(crc);
}

void Dialog::on_tableWidget_Register_cellChanged(int, int)
{
    On_tableWidget_Register_textchange();
}
