#include "ui/messagelogview.h"

#include "codec/hextext.h"
#include "files/logfollow.h"
#include "files/messagecapture.h"
#include "files/messagelogmodel.h"
#include "files/messagerow.h"
#include "files/textsave.h"
#include "forms/stylesheets.h"
#include "table/cachedtextdelegate.h"
#include "table/steadyscrollbar.h"
#include "table/uniformrowview.h"
#include "ui/filedialogs.h"
#include "ui/logcolumns.h"
#include "ui/logcopy.h"
#include "ui/logexport.h"
#include "ui/logfind.h"
#include "ui/reporter.h"
#include "ui/widgets.h"

#include <QDebug>
#include <QDir>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QPushButton>
#include <QScrollBar>
#include <QTableView>
#include <QTimer>

#include <chrono>

namespace ui {

namespace {

using Kind = files::MessageLogModel::Kind;

constexpr int kRowHeight = 36;
constexpr int kStartRows = 15;
/// The capture file is written at least this often while rows come in.
constexpr int kCaptureFlushMs = 50;

qint64 systemClockUs()
{
    return std::chrono::duration_cast<std::chrono::microseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

} // namespace

MessageLogView::MessageLogView(QWidget *window, FileDialogs &files, Reporter &reporter)
    : QObject(window), m_view(widget<QTableView>(window, "tableWidget_Message")), m_files(files),
      m_reporter(reporter), m_log(new files::MessageLogModel(this)), m_clock(systemClockUs),
      m_followTimer(new QTimer(this)), m_captureTimer(new QTimer(this)), m_copy(nullptr),
      m_find(nullptr), m_columns(nullptr), m_export(nullptr)
{
    m_log->setHeaderTexts(
        {tr("Type"), tr("Header"), tr("Length"), tr("Order"), tr("Data"), tr("CRC")});
    // The log starts with empty rows, which are logged into first.
    m_log->growTo(kStartRows);
    m_log->clearCells();
    m_log->publish();
    setupView();
    m_copy = new LogCopy(m_view, m_log);
    m_find = new LogFind(window, m_view, m_log);
    m_columns = new LogColumns(m_view, m_log);
    m_export = new LogExportRun(window, m_log, files, reporter);
    m_copy->addMenuEntry(tr("Export…"), [this] { m_export->exportRows({}); });
    m_copy->addMenuEntry(tr("Export selected rows…"), [this] {
        const QVector<int> rows = m_copy->selectedRows();
        if (!rows.isEmpty())
            m_export->exportRows(rows);
    });
    m_copy->addMenuEntry(tr("Find…"), [this] { m_find->open(); });

    m_followTimer->setSingleShot(true);
    // A coarse timer may fire a twentieth of its time late: a streaming device's rows would
    // wait more than their second.
    m_followTimer->setTimerType(Qt::PreciseTimer);
    connect(m_followTimer, &QTimer::timeout, this, &MessageLogView::follow);
    m_captureTimer->setSingleShot(true);
    connect(m_captureTimer, &QTimer::timeout, this, &MessageLogView::flushCapture);
    connect(widget<QPushButton>(window, "pushButton_ClearMessage"), &QPushButton::clicked, this,
            &MessageLogView::clear);
    connect(widget<QPushButton>(window, "pushButton_SaveMessage"), &QPushButton::clicked, this,
            &MessageLogView::save);
}

MessageLogView::~MessageLogView()
{
    // Lines still waiting for a verdict are written as they stand.
    takeCaptureLines(true);
}

void MessageLogView::setupView()
{
    QTableView *view = m_view;
    view->setModel(m_log);
    QHeaderView *rows = view->verticalHeader();
    rows->setSectionResizeMode(QHeaderView::Fixed);
    rows->setDefaultSectionSize(kRowHeight);
    rows->setVisible(false);
    // Its track is clear, so a repaint of the bar repaints everything under it: it repaints
    // only when its handle moves, not at every follow of a long log.
    view->setVerticalScrollBar(new table::SteadyScrollBar(Qt::Vertical, view));
    view->verticalScrollBar()->setStyleSheet(forms::styleSheet("scrollbar"));
    QHeaderView *header = view->horizontalHeader();
    header->setStyleSheet(forms::styleSheet("header"));
    // Highlighted sections would repaint the header at every new selected row.
    header->setHighlightSections(false);
    // The colours of the tables' item style sheet, as a palette: a style sheet on the view
    // would be consulted for every cell at every paint, and the log repaints while frames flow.
    view->setFrameShape(QFrame::NoFrame);
    const QColor text(0x33, 0x33, 0x33);
    QPalette palette = view->palette();
    palette.setColor(QPalette::Base, Qt::white);
    palette.setColor(QPalette::Window, Qt::white);
    palette.setColor(QPalette::Text, text);
    palette.setColor(QPalette::HighlightedText, text);
    view->setPalette(palette);
    view->setShowGrid(false);
    view->setWordWrap(false);
    view->setSelectionMode(QAbstractItemView::SingleSelection);
    view->setSelectionBehavior(QAbstractItemView::SelectRows);
    // Rows are selected one at a time as the log follows, and the user may select many to copy
    // or export them (with Shift and Ctrl), while the view says it selects single rows.
    if (auto *uniform = dynamic_cast<table::UniformRowView *>(view))
        uniform->setRangeSelection(true);

    // The log looks as the command table does under the tables' item style sheet: white cells
    // with a faint line under each, dark grey text, and a selected row that keeps those colours.
    const table::CachedTextDelegate::ItemLook look{Qt::white, text, text, QColor(0xf3, 0xf3, 0xf3)};
    // The viewport is filled white before cells paint: they draw only their text and line.
    auto *cells = new table::CachedTextDelegate(view);
    cells->setItemLook(look, forms::styleSheet("table"));
    cells->setViewFillsBackground(true);
    view->setItemDelegate(cells);
    // A received frame whose CRC does not match its payload shows its CRC cell in red.
    auto *crcCells = new table::CachedTextDelegate(view);
    crcCells->setItemLook(look, forms::styleSheet("table"));
    crcCells->setViewFillsBackground(true);
    const QColor warningText(0xc6, 0x28, 0x28);
    crcCells->setWarning(files::MessageLogModel::CrcCheckRole, int(codec::CrcVerdict::Bad),
                         {QColor(0xfd, 0xe4, 0xe1), warningText, warningText, look.line});
    view->setItemDelegateForColumn(files::MessageLogModel::kCrcColumn, crcCells);
    // The header shares the view's selection by default, and a selected row covers every
    // column: each new selected row would repaint the whole header, which shows no selection.
    // It gets a selection of its own, which stays empty.
    header->setSelectionModel(new QItemSelectionModel(m_log, view));
    // The view (a table::UniformRowView) places rows by arithmetic and keeps nothing per row:
    // new rows only lengthen its scroll range, so a follow costs the same in a log of millions
    // of rows as in a short one, and paints only the rows that come into view and the two
    // whose selection changed.

    const int widths[files::MessageLogModel::kColumns] = {150, 75, 75, 75, 245, 63};
    for (int column = 0; column < files::MessageLogModel::kColumns; ++column) {
        view->setColumnWidth(column, widths[column]);
        header->setSectionResizeMode(column, column == files::MessageLogModel::kDataColumn
                                                 ? QHeaderView::Stretch
                                                 : QHeaderView::Fixed);
    }
}

int MessageLogView::loggedRows() const
{
    return m_log->loggedRows();
}

int MessageLogView::takeRow()
{
    scheduleFollow(); // the view learns of the row when the event loop turns
    return m_log->takeRow();
}

void MessageLogView::addRow(int kind, const QByteArray &bytes, bool select, qint64 timeUs)
{
    const int row = takeRow();
    m_log->setRow(row, Kind(kind), bytes, m_crcEnabled, timeUs < 0 ? m_clock() : timeUs);
    noteRow(row, select);
}

void MessageLogView::addText(int kind, const QString &text, bool select)
{
    if (const std::optional<QByteArray> bytes = codec::bytesOfHexText(text)) {
        addRow(kind, *bytes, select);
        return;
    }
    const int row = takeRow();
    m_log->setTextRow(row, Kind(kind), text, m_crcEnabled, m_clock());
    noteRow(row, select);
}

void MessageLogView::noteRow(int row, bool select)
{
    if (m_capture && m_capture->isOpen()) {
        // Its line is made when the capture is written: a verdict may still mark it.
        m_captureRows.push_back(row);
        if (!m_captureTimer->isActive())
            m_captureTimer->start(kCaptureFlushMs);
    }
    // Rows often come in bursts (Send All, a device that streams): select and scroll once,
    // when the event loop turns, instead of once per row.
    if (select)
        m_rowToSelect = row;
}

void MessageLogView::addSent(const QVector<QByteArray> &rows)
{
    const int first = m_log->loggedRows();
    for (const QByteArray &row : rows)
        addRow(int(Kind::Send), row, true);
    if (!rows.isEmpty())
        emit sentRowsLogged(first, int(rows.size()));
}

void MessageLogView::setStreaming(bool streaming)
{
    m_streaming = streaming;
    // The stream's last rows never wait for its next follow.
    if (!streaming && m_followPending)
        follow();
}

void MessageLogView::addReceived(const serial::ReceivedRows &rows)
{
    // The rows of one read came together: they share its time.
    const qint64 now = m_clock();
    const int first = m_log->loggedRows();
    for (int i = 0; i < rows.size(); ++i) {
        const bool framed = rows.framed(i);
        const int row = takeRow();
        m_log->setRow(row, framed ? Kind::Receive : Kind::Unframed, rows.rowData(i),
                      rows.rowSize(i), m_receiveCrc, now);
        noteRow(row, framed);
        // Unframed data is noted on the toolkit's debug output, as it always was; the
        // benchmarks and portolan-run filter it out.
        if (!framed)
            qDebug("No ok");
    }
    if (!rows.isEmpty())
        emit receivedRowsLogged(rows, first);
}

void MessageLogView::addSendRow(const QString &text)
{
    addText(int(Kind::Send), text, true);
}

void MessageLogView::addReceiveRow(const QString &text)
{
    addText(int(Kind::Receive), files::withoutLineFeeds(text), true);
}

void MessageLogView::addUnframedRow(const QString &text)
{
    addText(int(Kind::Unframed), text, false);
}

void MessageLogView::publishRows()
{
    // The view's scroll range reaches the new rows as they are told.
    m_log->publish();
}

void MessageLogView::scheduleFollow()
{
    if (m_followPending)
        return;
    m_followPending = true;
    // A row seldom comes alone: wait a moment to show them in one repaint. A steady stream is
    // shown ten times a second, which reads as live and leaves the loop's timing alone; a
    // streaming device once a second.
    const qint64 sinceLast = m_followClock.isValid() ? m_followClock.elapsed() : -1;
    m_followTimer->start(int(files::followDelayMs(sinceLast, m_streaming)));
}

void MessageLogView::follow()
{
    m_followPending = false;
    m_followTimer->stop();
    m_followClock.start();
    publishRows();
    // A row the filter hides is not followed.
    const int row = m_log->viewRowOf(m_rowToSelect);
    m_rowToSelect = -1;
    if (row < 0 || row >= m_log->rowCount())
        return;
    // The current row of a view that selects single rows is the selected one.
    const QModelIndex index = m_log->index(row, 0);
    m_view->setCurrentIndex(index);
    m_view->scrollTo(index);
}

bool MessageLogView::startCapture(const QString &fileName, QString *error)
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

void MessageLogView::startCapture(std::unique_ptr<files::MessageCapture> capture)
{
    takeCaptureLines(true);
    m_capture = std::move(capture);
}

void MessageLogView::holdCapture(int row)
{
    if (m_capture && m_capture->isOpen() && row >= 0)
        m_heldRows.insert(row);
}

void MessageLogView::releaseCapture(int row)
{
    if (m_heldRows.remove(row) && !m_captureRows.empty() && m_captureRows.front() == row)
        flushCapture();
}

void MessageLogView::takeCaptureLines(bool all)
{
    // A verdict comes within its command's time, an hour at most; a capture never waits on
    // more rows than this for one.
    constexpr size_t kMostHeldRows = 1000000;
    while (!m_captureRows.empty()) {
        const int row = m_captureRows.front();
        if (!all && m_heldRows.contains(row) && m_captureRows.size() < kMostHeldRows)
            break;
        m_heldRows.remove(row);
        if (m_capture && m_capture->isOpen())
            m_capture->append(m_log->captureLine(row));
        m_captureRows.pop_front();
    }
    if (m_captureRows.empty())
        m_heldRows.clear();
}

void MessageLogView::flushCapture()
{
    if (!m_capture)
        return;
    takeCaptureLines(false);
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
    m_reporter.showMessage(QStringLiteral("Capture stopped: %1: %2")
                               .arg(QDir::toNativeSeparators(m_capture->fileName()), reason));
}

void MessageLogView::clear()
{
    publishRows();
    // The lines of the rows about to be emptied are made now, as they stand.
    takeCaptureLines(true);
    m_log->clearCells();
    emit cleared();
    // An export of the rows just emptied stops before it writes another.
    m_export->logCleared();
}

void MessageLogView::save()
{
    const QString fileName = m_files.chooseTextFileToSave();
    if (fileName.isEmpty())
        return;
    // Written row by row from the compact log: a log of millions of rows is never held as text.
    const int rows = m_log->loggedRows();
    if (!files::saveTextFile(fileName,
                             [&](QIODevice *file) { return m_log->writeLog(file, rows); }))
        m_reporter.showMessage(QStringLiteral("Save the file failed"));
}

} // namespace ui
