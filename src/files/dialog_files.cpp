// The command file and the message log: the Dialog glue around the plain code in
// files/commandfile.h, files/messagerow.h and files/textsave.h.

#include "app/dialog.h"

#include "codec/hextext.h"
#include "files/commandfile.h"
#include "files/filepaths.h"
#include "files/logfollow.h"
#include "files/messagecapture.h"
#include "files/messagelogmodel.h"
#include "files/messagerow.h"
#include "files/textload.h"
#include "files/textsave.h"
#include "forms/stylesheets.h"
#include "forms/ui_dialog.h"
#include "table/cachedtextdelegate.h"
#include "table/commandrow.h"

#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QScopeGuard>
#include <QTableView>
#include <QTableWidget>
#include <QTableWidgetItem>
#include <QTimer>

#include <chrono>

namespace {

constexpr int kMessageColumns = files::MessageLogModel::kColumns;
/// The capture file is written at least this often while rows come in.
constexpr int kCaptureFlushMs = 50;
/// The log's view follows new rows this long after the first of them, and then no sooner than
/// files::followSpacingMs() after the last follow.
constexpr qint64 kMessageGatherMs = 10;

QString cellText(const QTableWidget *table, int row, int column)
{
    const QTableWidgetItem *item = table->item(row, column);
    return item ? item->text() : QString();
}

qint64 systemClockUs()
{
    return std::chrono::duration_cast<std::chrono::microseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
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
    m_messageLog = new files::MessageLogModel(this);
    m_messageLog->setHeaderTexts(
        {tr("Type"), tr("Header"), tr("Length"), tr("Order"), tr("Data"), tr("CRC")});
    m_messageLog->growTo(reusableMessageRows);
    m_messageLog->publish();
    if (!messageClock)
        messageClock = systemClockUs;

    QTableView *view = ui->tableWidget_Message;
    view->setModel(m_messageLog);
    styleMessageView(view);
    // The log looks as the command table does under the tables' item style sheet: white cells
    // with a faint line under each, dark grey text, and a selected row that keeps those colours.
    auto *cells = new CachedTextDelegate(view);
    const QColor text(0x33, 0x33, 0x33);
    cells->setItemLook({Qt::white, text, text, QColor(0xf3, 0xf3, 0xf3)},
                       forms::styleSheet("table"));
    view->setItemDelegate(cells);
    // The header shares the view's selection by default, and a selected row covers every
    // column: each new selected row would repaint the whole header, which shows no selection
    // (its sections are not highlighted). It gets a selection of its own, which stays empty.
    view->horizontalHeader()->setSelectionModel(new QItemSelectionModel(m_messageLog, view));
    // The log only ever grows. The view answers each new row by laying out and repainting all
    // it shows; followLatestMessage() instead updates the scroll range once per batch and
    // scrolls, so only the rows that come into view, and the two whose selection changed, are
    // painted.
    QObject::disconnect(view->verticalHeader(), SIGNAL(sectionCountChanged(int, int)), view,
                        SLOT(rowCountChanged(int, int)));

    const int widths[kMessageColumns] = {150, 75, 75, 75, 245, 63};
    QHeaderView *header = view->horizontalHeader();
    for (int column = 0; column < kMessageColumns; ++column) {
        view->setColumnWidth(column, widths[column]);
        header->setSectionResizeMode(column,
                                     column == 4 ? QHeaderView::Stretch : QHeaderView::Fixed);
    }
}

int Dialog::takeMessageRow()
{
    int row = nextMessageRow;
    if (nextMessageRow >= reusableMessageRows || row >= m_messageLog->rows()) {
        row = m_messageLog->rows();
        m_messageLog->growTo(row + 1);
    }
    ++nextMessageRow;
    scheduleMessageFollow(); // the view learns of the row when the event loop turns
    return row;
}

void Dialog::addMessageRow(int kind, const QByteArray &bytes, bool select)
{
    using Kind = files::MessageLogModel::Kind;
    const int row = takeMessageRow();
    m_messageLog->setRow(row, Kind(kind), bytes, crcEnabled != 0, messageClock());
    noteMessageRow(row, select);
}

void Dialog::addMessageText(int kind, const QString &text, bool select)
{
    using Kind = files::MessageLogModel::Kind;
    if (const std::optional<QByteArray> bytes = codec::bytesOfHexText(text)) {
        addMessageRow(kind, *bytes, select);
        return;
    }
    const int row = takeMessageRow();
    m_messageLog->setTextRow(row, Kind(kind), text, crcEnabled != 0, messageClock());
    noteMessageRow(row, select);
}

void Dialog::noteMessageRow(int row, bool select)
{
    if (m_capture && m_capture->isOpen()) {
        m_capture->append(
            files::captureLine(files::MessageLogModel::isoTimeText(m_messageLog->timeUs(row)),
                               m_messageLog->logLine(row)));
        if (!m_captureTimer->isActive())
            m_captureTimer->start(kCaptureFlushMs);
    }
    // Rows often come in bursts (Send All, a device that streams): select and scroll once,
    // when the event loop turns, instead of once per row.
    if (select)
        m_messageRowToSelect = row;
}

void Dialog::publishMessageRows()
{
    const int before = m_messageLog->rowCount();
    m_messageLog->publish();
    if (m_messageLog->rowCount() != before) {
        // The scroll range must reach the new rows before the view scrolls to them.
        QMetaObject::invokeMethod(ui->tableWidget_Message, "updateGeometries",
                                  Qt::DirectConnection);
    }
}

void Dialog::scheduleMessageFollow()
{
    if (m_messageFollowPending)
        return;
    m_messageFollowPending = true;
    if (!m_messageFollowTimer) {
        m_messageFollowTimer = new QTimer(this);
        m_messageFollowTimer->setSingleShot(true);
        connect(m_messageFollowTimer, &QTimer::timeout, this, &Dialog::followLatestMessage);
    }
    // A row seldom comes alone (a sent frame and its answer, a burst from Send All or a busy
    // device): wait a moment to show them in one repaint. A steady stream is shown ten times a
    // second, which reads as live and leaves the loop's timing alone.
    const qint64 spacing = files::followSpacingMs(m_messageFollowCostUs);
    const qint64 sinceLast =
        m_messageFollowClock.isValid() ? m_messageFollowClock.elapsed() : spacing;
    m_messageFollowTimer->start(int(qMax<qint64>(kMessageGatherMs, spacing - sinceLast)));
}

void Dialog::followLatestMessage()
{
    m_messageFollowPending = false;
    m_messageFollowClock.start();
    // What the follow costs spaces the next one.
    const auto measure =
        qScopeGuard([this] { m_messageFollowCostUs = m_messageFollowClock.nsecsElapsed() / 1000; });
    publishMessageRows();
    QTableView *view = ui->tableWidget_Message;
    // New rows make the view place every row again (linear in the log's length), at the first
    // question of where a row is: asked here, that cost is part of the measure, not of the paint.
    if (m_messageLog->rowCount() > 0)
        view->verticalHeader()->sectionPosition(m_messageLog->rowCount() - 1);
    const int row = m_messageRowToSelect;
    m_messageRowToSelect = -1;
    if (row < 0 || row >= m_messageLog->rowCount())
        return;
    view->selectRow(row);
    view->scrollTo(m_messageLog->index(row, 0));
}

void Dialog::addSendMessage(const QString &hexText)
{
    addMessageText(int(files::MessageLogModel::Kind::Send), hexText, true);
}

void Dialog::addReceiveMessage(const QString &hexText)
{
    addMessageText(int(files::MessageLogModel::Kind::Receive), files::withoutLineFeeds(hexText),
                   true);
}

void Dialog::addUnframedReceiveMessage(const QString &hexText)
{
    addMessageText(int(files::MessageLogModel::Kind::Unframed), hexText, false);
}

bool Dialog::startCapture(const QString &fileName, QString *error)
{
    auto capture = std::make_unique<files::MessageCapture>();
    if (!capture->open(fileName)) {
        if (error)
            *error = capture->errorString();
        return false;
    }
    startCapture(std::move(capture));
    return true;
}

void Dialog::startCapture(std::unique_ptr<files::MessageCapture> capture)
{
    m_capture = std::move(capture);
    if (!m_captureTimer) {
        m_captureTimer = new QTimer(this);
        m_captureTimer->setSingleShot(true);
        connect(m_captureTimer, &QTimer::timeout, this, &Dialog::flushCapture);
    }
}

void Dialog::flushCapture()
{
    if (!m_capture)
        return;
    m_capture->flush();
    // What a FIFO or a terminal did not take yet goes out as it takes it; meanwhile a failure
    // found there is reported from here.
    if (m_capture->isOpen() && m_capture->hasPending())
        m_captureTimer->start(kCaptureFlushMs);
    // Handed out once: rows logged while the box below shows bring no second message. A
    // stopped capture still writes the rest of a line it had begun, so it stays.
    const QString reason = m_capture->takeStopReason();
    if (reason.isEmpty())
        return;
    showMessage(QStringLiteral("Capture stopped: %1: %2")
                    .arg(QDir::toNativeSeparators(m_capture->fileName()), reason));
}

void Dialog::on_pushButton_ClearMessage_clicked()
{
    publishMessageRows();
    m_messageLog->clearCells();
    nextMessageRow = 0;
    reusableMessageRows = m_messageLog->rows();
}

void Dialog::on_pushButton_SaveMessage_clicked()
{
    const QString fileName = chooseTextFileToSave(chooseSaveFileName, lastFilePath);
    if (fileName.isEmpty())
        return;
    lastFilePath = fileName;

    // Written row by row from the compact log: a log of millions of rows is never held as text.
    const int rows = nextMessageRow;
    if (!files::saveTextFile(fileName,
                             [&](QIODevice *file) { return m_messageLog->writeLog(file, rows); }))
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
            files::commandLine(cellText(commandTable, row, commandrow::NameColumn),
                               cellText(commandTable, row, commandrow::OrderColumn),
                               cellText(commandTable, row, commandrow::AddrColumn),
                               cellText(commandTable, row, commandrow::DataColumn));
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
    loadCommandFile(fileName);
}

void Dialog::loadCommandFile(const QString &fileName)
{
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
            .arg(files::kMaxCommandFileBytes / (qint64{1024} * 1024));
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
