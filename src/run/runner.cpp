#include "run/runner.h"

#include "files/messagecapture.h"
#include "files/messagelogstore.h"
#include "serial/openfailure.h"
#include "serial/seriallink.h"

#include <chrono>
#include <cstdio>

namespace run {

namespace {

using Kind = files::MessageLogModel::Kind;
using sending::LoopSchedule;

/// The capture file is written at least this often while rows come in.
constexpr int kCaptureFlushMs = 50;
/// After the last pass, rows still on their way are waited for this long: a reply being
/// gathered, or bytes that trail a frame, which the line's quiet period logs.
constexpr int kTailMs = serial::SerialLink::kQuietMs + 10;

qint64 systemClockUs()
{
    return std::chrono::duration_cast<std::chrono::microseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

} // namespace

Runner::Runner(const RunOptions &options, sending::PassSteps steps, int unencodable,
               QObject *parent)
    : QObject(parent), m_options(options), m_steps(std::move(steps)),
      m_tally(qint64(options.expectReplyMs) * LoopSchedule::kNsPerMs),
      m_link(std::make_unique<serial::SerialLink>()),
      m_engine(std::make_unique<sending::Engine>(*m_link))
{
    m_report.planned = qint64(sending::commandsOf(m_steps)) * options.passes;
    m_report.unencodable = unencodable;
    m_report.repliesExpected = options.expectReplyMs > 0;
    m_line.growTo(1);
    m_link->setStartBytes(options.startBytes);
    // Sent rows are printed before the engine goes on to the next step (it connected first and
    // only hands bytes to the port there; those rows are reported later).
    connect(m_link.get(), &serial::SerialLink::rowsSent, this, &Runner::onRowsSent);
    connect(m_link.get(), &serial::SerialLink::rowsReceived, this, &Runner::onRowsReceived);
    connect(m_link.get(), &serial::SerialLink::portLost, this,
            [this](qint64, const QString &reason) {
                fail(QStringLiteral("the port was lost: %1").arg(reason));
            });
    connect(m_engine.get(), &sending::Engine::notice, this, &Runner::onNotice);
    connect(m_engine.get(), &sending::Engine::stepSent, this,
            [this](int commands, qint64 sentNs) { m_tally.written(commands, sentNs); });
    connect(m_engine.get(), &sending::Engine::loopDone, this, [this] {
        m_draining = true;
        drain();
    });
    m_drainTimer.setSingleShot(true);
    connect(&m_drainTimer, &QTimer::timeout, this, &Runner::drain);
    m_captureTimer.setSingleShot(true);
    connect(&m_captureTimer, &QTimer::timeout, this, &Runner::flushCapture);
    connect(&m_printer, &RowPrinter::ended, this, &Runner::printed);
}

Runner::~Runner() = default;

bool Runner::openCapture(QString *error)
{
    if (m_options.capture.isEmpty())
        return true;
    auto capture = std::make_unique<files::MessageCapture>();
    if (!capture->open(m_options.capture, m_options.captureLocal)) {
        *error = capture->errorString();
        return false;
    }
    m_capture = std::move(capture);
    return true;
}

bool Runner::openPort(QString *reason)
{
    const serial::OpenResult opened = m_link->open(m_options.port);
    if (!opened)
        *reason = opened.reason;
    return opened.opened;
}

void Runner::start()
{
    sending::LoopValues loop;
    loop.intervalMs = m_options.intervalMs;
    loop.cycleMs = m_options.circleMs;
    loop.passes = m_options.passes;
    m_engine->startPasses(m_steps, loop);
}

void Runner::onNotice(const sending::Notice &notice)
{
    switch (notice.kind) {
    case sending::Notice::Kind::Stalled:
        fail(QStringLiteral("Send failed: the device is not reading; %1 bytes wait to be sent")
                 .arg(notice.waiting));
        return;
    case sending::Notice::Kind::PortNotOpen:
        fail(QStringLiteral("the port closed"));
        return;
    // The link tells a loss, with its reason, from the event loop; commands without a frame
    // were told and taken out before the first pass.
    case sending::Notice::Kind::PortGone:
    case sending::Notice::Kind::BadCommand:
    case sending::Notice::Kind::NothingToSend:
    case sending::Notice::Kind::NothingSelected:
        return;
    }
}

void Runner::onRowsSent(const QVector<QByteArray> &rows)
{
    // Each Send row is one command that left, also the rows of a write that were still on their
    // way when the run was stopped.
    m_report.sent += rows.size();
    for (const QByteArray &row : rows)
        printRow(Kind::Send, row);
}

void Runner::onRowsReceived(const serial::ReceivedRows &rows)
{
    const qint64 now = LoopSchedule::steadyClock()();
    for (int i = 0; i < rows.size(); ++i) {
        const bool framed = rows.framed(i);
        const codec::CrcVerdict verdict =
            printRow(framed ? Kind::Receive : Kind::Unframed, rows.bytes(i));
        if (framed)
            m_tally.reply(verdict == codec::CrcVerdict::Bad, now);
    }
    // The last reply due came: no need to wait out its window.
    if (m_draining && !m_tailWaited && !m_tally.awaiting(now))
        drain();
}

void Runner::drain()
{
    if (m_finished)
        return;
    const qint64 now = LoopSchedule::steadyClock()();
    if (m_report.repliesExpected && m_tally.awaiting(now)) {
        const qint64 left = m_tally.lastWindowEndNs() - now;
        m_drainTimer.start(int(left / LoopSchedule::kNsPerMs) + 1);
        return;
    }
    if (!m_tailWaited) {
        m_tailWaited = true;
        m_drainTimer.start(kTailMs);
        return;
    }
    finish();
}

void Runner::fail(const QString &failure)
{
    if (m_finished)
        return;
    m_report.failure = failure;
    finish();
}

void Runner::interrupt(const QString &why)
{
    m_interrupted = true;
    if (m_finished)
        m_printer.hurry();
    else
        fail(why);
}

void Runner::finish()
{
    if (m_finished)
        return;
    m_finished = true;
    m_drainTimer.stop();
    m_engine->stop();
    // What has come in whole is logged before the port closes.
    m_link->receiveNow();
    m_link->close();
    m_report.unanswered = m_tally.unanswered();
    m_report.badCrcReplies = m_tally.badCrcReplies();
    flushCapture();
    // The summary follows the last row printed.
    m_printer.end(m_interrupted);
}

void Runner::printed()
{
    for (const QString &line : {m_printer.notPrintedText(), summaryText(m_report)}) {
        if (!line.isEmpty())
            std::fprintf(stderr, "portolan-run: %s\n", line.toLocal8Bit().constData());
    }
    emit finished(succeeded(m_report) ? 0 : 1);
}

codec::CrcVerdict Runner::printRow(Kind kind, const QByteArray &bytes)
{
    // The one row is written over in place, which costs no memory of its own (clearing makes a
    // new store, whose first row takes a fresh megabyte). A row too long for the store is
    // kept as cell texts, cleared before the next row.
    if (m_lineKeptAsText)
        m_line.clearCells();
    m_line.setRow(0, kind, bytes, m_options.crc, systemClockUs());
    m_lineKeptAsText = bytes.size() > files::kMaxStoredBytes;
    const QString line = m_line.captureLine(0);
    m_printer.print(line.toUtf8());
    if (m_capture && m_capture->isOpen()) {
        m_capture->append(line);
        if (!m_captureTimer.isActive())
            m_captureTimer.start(kCaptureFlushMs);
    }
    return m_line.crcCheck(0).verdict;
}

void Runner::flushCapture()
{
    if (!m_capture)
        return;
    m_capture->flush();
    if (m_capture->isOpen() && m_capture->hasPending())
        m_captureTimer.start(kCaptureFlushMs);
    const QString reason = m_capture->takeStopReason();
    if (!reason.isEmpty())
        std::fprintf(stderr, "portolan-run: capture stopped: %s: %s\n",
                     qPrintable(m_capture->fileName()), qPrintable(reason));
}

} // namespace run
