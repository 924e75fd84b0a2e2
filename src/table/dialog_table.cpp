// The command table: its look, its cells (text items, Select boxes, Send buttons), the command
// text of a row, and the CRC cell that follows the user's typing.
#include "app/dialog.h"
#include "codec/hextext.h"
#include "forms/ui_dialog.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QIcon>
#include <QPalette>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QTableWidget>
#include <QWidget>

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

const char kScrollBarStyle[] =
    "QScrollBar:vertical{background:transparent;width:18px;margin-left:8px;}"
    "QScrollBar::handle:vertical{ background: #c0c0c0;width:10px;border-radius: 5px; "
    "min-height:91px; border-style:flat;}"
    "QScrollBar::handle:vertical::hover{ background: #c0c0c0;border-radius: 5px;width:10px; }"
    "QScrollBar::handle:vertical::pressed{ background: #c0c0c0;border-radius:5px;width:10px; }"
    "QScrollBar::sub-page:vertical {background: transparent; border-style:flat;}"
    "QScrollBar::add-page:vertical {background: transparent;border-style:flat;}"
    "QScrollBar::add-line:vertical{background: transparent;}"
    "QScrollBar::sub-line:vertical {background: transparent;}";

const char kHeaderStyle[] =
    "QHeaderView::section{border:0px solid rgb(255,255,255);color: #001560;background: "
    "#d9dfe7;height: 36px;font-size: 16px;min-width:60px;}";

const char kTableStyle[] =
    "QTableWidget{border:none;background: #ffffff;border-radius: 4px;}"
    "QTableWidget::Item{border:0px solid rgb(255,255,255);height:36px;background: "
    "#ffffff;color:#333333;border-bottom:1px solid #f3f3f3;}"
    "QTableWidget::Item::selected{color:#333333}";

const char kCheckBoxStyle[] =
    "QCheckBox::indicator {width :  18px ;height :  18px ;}"
    "QCheckBox::indicator:unchecked {image:url(:/Image/Checkbox_point_uncheck.png);}"
    "QCheckBox::indicator:unchecked:hover {image:url(:/Image/Checkbox_point_uncheck.png);}"
    "QCheckBox::indicator:checked{image:url(:/Image/Checkbox_point_check.png);}"
    "QCheckBox::indicator:checked:hover{image:url(:/Image/Checkbox_point_check.png);}";

const char kSendButtonStyle[] = "background:transparent;Color:#00A2FF;font-family:Arial;font-size: "
                                "23px;font-weight: bold;";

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

    for (int row = 0; row < kStartRows; ++row)
        writeEmptyCommandRow(row);
}

void Dialog::styleTable(QTableWidget *table, int columnCount, int rowCount)
{
    QHeaderView *rows = table->verticalHeader();
    rows->setSectionResizeMode(QHeaderView::Fixed);
    rows->setDefaultSectionSize(kRowHeight);
    table->verticalScrollBar()->setStyleSheet(QLatin1String(kScrollBarStyle));
    table->horizontalHeader()->setStyleSheet(QLatin1String(kHeaderStyle));
    table->setStyleSheet(QLatin1String(kTableStyle));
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
    view->verticalScrollBar()->setStyleSheet(QLatin1String(kScrollBarStyle));
    view->horizontalHeader()->setStyleSheet(QLatin1String(kHeaderStyle));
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

/// Puts `widget` into a cell, replacing the one there. The view deletes the old widget only when
/// control returns to the event loop, so hide it now: otherwise it shows at the viewport's corner
/// while a message box runs (a load that reports invalid lines). Returns false, and deletes
/// `widget`, when the cell is outside the table.
static bool putCellWidget(QTableWidget *table, int row, int column, QWidget *widget)
{
    if (QWidget *old = table->cellWidget(row, column))
        old->hide();
    table->setCellWidget(row, column, widget);
    if (table->cellWidget(row, column) != widget) {
        delete widget;
        return false;
    }
    return true;
}

void Dialog::setCellCheckBox(QTableWidget *table, int row, int column, bool checked)
{
    auto *container = new QWidget;
    auto *layout = new QHBoxLayout(container);
    auto *box = new QCheckBox;
    box->setStyleSheet(QLatin1String(kCheckBoxStyle));
    if (checked)
        box->setChecked(true);
    layout->addWidget(box, 0);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setAlignment(box, Qt::AlignCenter);
    putCellWidget(table, row, column, container);
}

void Dialog::setCellSendButton(QTableWidget *table, int row, int column)
{
    auto *button = new QPushButton;
    button->setText(QString());
    button->setFlat(true);
    button->setStyleSheet(QLatin1String(kSendButtonStyle));
    button->setIcon(QIcon(QStringLiteral(":/Image/Send.png")));
    if (putCellWidget(table, row, column, button))
        connect(button, &QPushButton::clicked, this, &Dialog::SendOne);
}

bool Dialog::isCellChecked(QTableWidget *table, int row, int column) const
{
    const QWidget *container = table->cellWidget(row, column);
    if (!container || !container->layout() || container->layout()->count() == 0)
        return false;
    const auto *box = qobject_cast<const QCheckBox *>(container->layout()->itemAt(0)->widget());
    return box && box->isChecked();
}

QString Dialog::rowCommandText(int row) const
{
    const QTableWidget *table = ui->tableWidget_Register;
    return cellText(table, row, kOrderColumn) + cellText(table, row, kAddrColumn) +
           cellText(table, row, kDataColumn);
}

int Dialog::sendButtonRow(const QObject *button) const
{
    if (!button)
        return -1;
    const QTableWidget *table = ui->tableWidget_Register;
    for (int row = 0; row < table->rowCount(); ++row)
        if (table->cellWidget(row, kSendColumn) == button)
            return row;
    return -1;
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
