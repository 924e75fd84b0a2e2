// The command file and the message log: the Dialog glue around the plain code in
// files/commandfile.h, files/messagerow.h and files/textsave.h.

#include "app/dialog.h"

#include "files/commandfile.h"
#include "files/filepaths.h"
#include "files/messagerow.h"
#include "files/textload.h"
#include "files/textsave.h"
#include "forms/ui_dialog.h"

#include <QFont>
#include <QHeaderView>
#include <QTableWidget>
#include <QTableWidgetItem>
#include <QTimer>
#include <QVariant>

namespace {

constexpr int kMessageColumns = 6;

QString cellText(const QTableWidget *table, int row, int column)
{
    const QTableWidgetItem *item = table->item(row, column);
    return item ? item->text() : QString();
}

/// Asks for the name of a text file to save, with the caption and filter both saves share; a
/// name typed without a suffix gets ".txt", as the filter implies. Empty when cancelled.
QString chooseTextFileToSave(const Dialog::FileNameChooser &choose, const QString &startPath)
{
    return files::withTextSuffix(
        choose(Dialog::tr("Save command txt files"), startPath, Dialog::tr("file(*.txt)")));
}

} // namespace

// ---- message log ----

void Dialog::setupMessageTable()
{
    QTableWidget *table = ui->tableWidget_Message;
    styleTable(table, kMessageColumns, reusableMessageRows);
    table->setHorizontalHeaderLabels(
        {tr("Type"), tr("Header"), tr("Length"), tr("Order"), tr("Data"), tr("CRC")});

    const int widths[kMessageColumns] = {150, 75, 75, 75, 245, 63};
    QHeaderView *header = table->horizontalHeader();
    for (int column = 0; column < kMessageColumns; ++column) {
        table->setColumnWidth(column, widths[column]);
        header->setSectionResizeMode(column,
                                     column == 4 ? QHeaderView::Stretch : QHeaderView::Fixed);
    }

    for (int row = 0; row < reusableMessageRows; ++row) {
        for (int column = 0; column < kMessageColumns; ++column)
            setCellText(table, row, column, QString(), false, false, true);
    }

    // The font that setCellText gives a plain cell: only italic (off) and the weight (normal)
    // are set, so everything else follows the table's own font. Logged cells share this one.
    QFont font;
    font.setItalic(false);
    font.setWeight(QFont::Normal);
    m_messageFont = std::make_shared<const QVariant>(font);
}

int Dialog::takeMessageRow()
{
    QTableWidget *table = ui->tableWidget_Message;
    int row = nextMessageRow;
    if (nextMessageRow >= reusableMessageRows || row >= table->rowCount()) {
        row = table->rowCount();
        table->insertRow(row);
    }
    ++nextMessageRow;
    return row;
}

void Dialog::setMessageCell(int row, int column, const QString &text)
{
    auto *item = new QTableWidgetItem(text);
    item->setData(Qt::FontRole, *m_messageFont);
    item->setTextAlignment(Qt::AlignCenter);
    ui->tableWidget_Message->setItem(row, column, item);
}

void Dialog::addMessageRow(const QString &type, const QString &hexText)
{
    const int row = takeMessageRow();
    const files::MessageCells cells = files::messageCells(hexText, crcEnabled != 0);
    setMessageCell(row, 0, type);
    setMessageCell(row, 1, cells.header);
    setMessageCell(row, 2, cells.length);
    setMessageCell(row, 3, cells.order);
    setMessageCell(row, 4, cells.data);
    if (cells.hasCrc)
        setMessageCell(row, 5, cells.crc);

    // Rows often come in bursts (Send All, a device that streams): select and scroll once,
    // when the event loop turns, instead of once per row.
    m_messageRowToSelect = row;
    if (!m_messageFollowPending) {
        m_messageFollowPending = true;
        QTimer::singleShot(0, this, &Dialog::followLatestMessage);
    }
}

void Dialog::followLatestMessage()
{
    m_messageFollowPending = false;
    QTableWidget *table = ui->tableWidget_Message;
    if (m_messageRowToSelect < 0 || m_messageRowToSelect >= table->rowCount())
        return;
    // Rows appended in this turn are not laid out yet, so the scroll bar would still end at
    // the old last row and the scroll would stop short of the new one.
    table->doItemsLayout();
    table->selectRow(m_messageRowToSelect);
}

void Dialog::addSendMessage(const QString &hexText)
{
    addMessageRow(QStringLiteral("Send"), hexText);
}

void Dialog::addReceiveMessage(const QString &hexText)
{
    addMessageRow(QStringLiteral("Receive"), files::withoutLineFeeds(hexText));
}

void Dialog::on_pushButton_ClearMessage_clicked()
{
    QTableWidget *table = ui->tableWidget_Message;
    table->clearContents();
    nextMessageRow = 0;
    reusableMessageRows = table->rowCount();
}

void Dialog::on_pushButton_SaveMessage_clicked()
{
    const QString fileName = chooseTextFileToSave(chooseSaveFileName, lastFilePath);
    if (fileName.isEmpty())
        return;
    lastFilePath = fileName;

    const QTableWidget *table = ui->tableWidget_Message;
    const int rows = qMin(nextMessageRow, table->rowCount());
    QStringList lines;
    lines.reserve(rows);
    for (int row = 0; row < rows; ++row) {
        QStringList cells;
        for (int column = 0; column < kMessageColumns; ++column)
            cells.append(cellText(table, row, column));
        lines.append(files::messageLogLine(cells));
    }
    if (!files::saveTextLines(fileName, lines))
        showMessage(QStringLiteral("Save the file failed"));
}

// ---- command file ----

Dialog::SaveOutcome Dialog::saveCommandFile()
{
    const QString fileName = chooseTextFileToSave(chooseSaveFileName, lastFilePath);
    if (fileName.isEmpty())
        return SaveOutcome::Cancelled;
    lastFilePath = fileName;

    // Read after the dialog: the table is saved as it stands when the file is chosen.
    QStringList lines;
    for (int row = 0; row < commandTable->rowCount(); ++row) {
        const QString line =
            files::commandLine(cellText(commandTable, row, 0), cellText(commandTable, row, 2),
                               cellText(commandTable, row, 3), cellText(commandTable, row, 4));
        if (!files::isEmptyCommandLine(line))
            lines.append(line);
    }
    if (!files::saveTextLines(fileName, lines)) {
        showMessage(QStringLiteral("Save the file failed"));
        return SaveOutcome::Failed;
    }
    return SaveOutcome::Saved;
}

void Dialog::on_pushButton_SaveCommand_clicked()
{
    saveCommandFile();
}

void Dialog::on_pushButton_LoadCommand_clicked()
{
    const QString fileName =
        chooseOpenFileName(tr("Select command txt files"), lastFilePath, QStringLiteral("*.txt"));
    if (fileName.isEmpty())
        return;
    lastFilePath = fileName;

    // The whole file is read and decoded before the table is touched, so a file that cannot be
    // read leaves the table as it was. Only a regular file is read: a FIFO or a device would
    // block the window, and its bytes are no command file.
    const files::FileBytes file = files::readRegularFile(fileName, files::kMaxCommandFileBytes);
    if (file.status == files::ReadStatus::Failed) {
        showMessage(QStringLiteral("Read fail,please check the path!"));
        return;
    }
    const QByteArray &bytes = file.bytes;
    const QString tooLarge =
        QStringLiteral("Command file too large! At most %1 commands and %2 MB.")
            .arg(files::kMaxCommandRows)
            .arg(files::kMaxCommandFileBytes / (1024 * 1024));
    if (file.status == files::ReadStatus::TooLarge) {
        showMessage(tooLarge);
        return;
    }
    const files::LoadedCommands loaded = files::loadCommandFile(bytes);
    if (loaded.rows.size() > files::kMaxCommandRows) {
        showMessage(tooLarge);
        return;
    }

    menuItem = nullptr; // the item it pointed at goes with its row
    loadCommandRows(loaded.rows);

    if (loaded.hasInvalidLine)
        showMessage(QStringLiteral("Input Register:Invalid format!"));
}
