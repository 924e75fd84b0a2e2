#include "run/runner.h"

#include "files/messagecapture.h"
#include "files/messagelogstore.h"
#include "serial/openfailure.h"
#include "serial/seriallink.h"

#include <QThread>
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

Runner::Runner(const RunOptions &options, PassSteps steps, int unencodable, QObject *parent)
    : QObject(parent), m_options(options),
      m_driver(std::move(steps), options.passes, options.circleMs),
      m_tally(qint64(options.expectReplyMs) * LoopSchedule::kNsPerMs),
      m_link(std::make_unique<serial::SerialLink>())
{
    m_report.planned = qint64(commandsOf(m_driver.steps())) * options.passes;
    m_report.unencodable = unencodable;
    m_report.repliesExpected = options.expectReplyMs > 0;
    m_line.growTo(1);
    m_link->setStartBytes(options.startBytes);
    connect(m_link.get(), &serial::SerialLink::rowsSent, this, &Runner::onRowsSent);
    connect(m_link.get(), &serial::SerialLink::rowsReceived, this, &Runner::onRowsReceived);
    connect(m_link.get(), &serial::SerialLink::portLost, this,
            [this](qint64, const QString &reason) {
                fail(QStringLiteral("the port was lost: %1").arg(reason));
            });
    m_waitTimer.setSingleShot(true);
    m_waitTimer.setTimerType(Qt::PreciseTimer);
    connect(&m_waitTimer, &QTimer::timeout, this, [this] { waitUntil(m_waitUntilNs); });
    m_stallTimer.setInterval(serial::SerialLink::kStallMs);
    connect(&m_stallTimer, &QTimer::timeout, this, &Runner::checkStalled);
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
    if (m_link->open(m_options.port))
        return true;
    const QSerialPort *port = m_link->port();
    const QSerialPort::SerialPortError error = port->error();
    const serial::OpenError kind =
        error == QSerialPort::PermissionError       ? serial::OpenError::Permission
        : error == QSerialPort::DeviceNotFoundError ? serial::OpenError::DeviceNotFound
                                                    : serial::OpenError::Other;
    *reason = serial::openFailureReason(m_options.port.location, kind, port->errorString());
    return false;
}

void Runner::start()
{
    m_running = true;
    advance();
}

void Runner::advance()
{
    while (m_running && m_awaitStep < 0) {
        const PassDriver::Action action = m_driver.next();
        switch (action.kind) {
        case PassDriver::Action::Kind::Write:
            if (!writeStep(action.step))
                return;
            break;
        case PassDriver::Action::Kind::Wait:
            waitUntil(action.untilNs);
            return;
        case PassDriver::Action::Kind::Finished:
            m_running = false;
            m_draining = true;
            drain();
            return;
        }
    }
}

void Runner::advanceLater()
{
    // From the event loop: never from inside the link's own report of sent rows.
    QMetaObject::invokeMethod(this, &Runner::advance, Qt::QueuedConnection);
}

bool Runner::writeStep(int index)
{
    const RunStep &step = m_driver.steps().at(index);
    const serial::WriteResult result = m_link->write(step.bytes, step.rowSizes);
    switch (result.status) {
    case serial::WriteStatus::Sent:
        stepWritten(index, m_link->lastRowsSentNs());
        return true;
    case serial::WriteStatus::Queued:
        // A slow line: the rest leaves from the event loop, and the pause after the step counts
        // from when it has, as in the window's loop.
        m_awaitStep = index;
        m_awaitEnd = m_link->bytesHanded();
        m_waitingBefore = m_link->bytesWaiting();
        m_stallTimer.start();
        return false;
    case serial::WriteStatus::Stalled:
        checkStalled();
        fail(QStringLiteral("Send failed: the device is not reading; %1 bytes wait to be sent")
                 .arg(m_link->bytesWaiting()));
        return false;
    case serial::WriteStatus::PortGone:
        // The link tells the loss, with its reason, from the event loop.
        m_awaitStep = index;
        return false;
    case serial::WriteStatus::NotOpen:
        fail(QStringLiteral("the port closed"));
        return false;
    }
    return false;
}

void Runner::stepWritten(int index, qint64 sentNs)
{
    const int commands = m_driver.steps().at(index).commands;
    m_driver.written(sentNs);
    m_tally.written(commands, sentNs);
    m_report.sent += commands;
}

void Runner::waitUntil(qint64 untilNs)
{
    if (!m_running)
        return;
    m_waitUntilNs = untilNs;
    const qint64 now = m_driver.schedule().now();
    // A timer fires only to the millisecond: it is started a little early and the rest is
    // slept, as the window's loop does.
    const qint64 coarse = untilNs - LoopSchedule::kSleptNs - now;
    if (coarse >= LoopSchedule::kNsPerMs) {
        m_waitTimer.start(int(coarse / LoopSchedule::kNsPerMs));
        return;
    }
    const qint64 rest =
        qBound<qint64>(0, untilNs - now, LoopSchedule::kSleptNs + LoopSchedule::kNsPerMs);
    if (rest > 0)
        QThread::usleep(static_cast<unsigned long>(rest / 1000));
    advanceLater();
}

void Runner::onRowsSent(const QVector<QByteArray> &rows)
{
    for (const QByteArray &row : rows)
        printRow(Kind::Send, row);
    if (m_awaitStep < 0 || !m_running || !m_link->rowsReportedUpTo(m_awaitEnd))
        return;
    const int step = m_awaitStep;
    m_awaitStep = -1;
    m_stallTimer.stop();
    stepWritten(step, m_link->lastRowsSentNs());
    advanceLater();
}

void Runner::onRowsReceived(const serial::ReceivedRows &rows)
{
    const qint64 now = m_driver.schedule().now();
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

void Runner::checkStalled()
{
    // A line that took nothing for as long as a write would wait has a device that does not
    // read.
    const qint64 waiting = m_link->bytesWaiting();
    const bool stalled = waiting > 0 && waiting == m_waitingBefore;
    m_waitingBefore = waiting;
    if (stalled && m_awaitStep >= 0)
        fail(QStringLiteral("Send failed: the device is not reading; %1 bytes wait to be sent")
                 .arg(waiting));
}

void Runner::drain()
{
    if (m_finished)
        return;
    const qint64 now = m_driver.schedule().now();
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
    m_running = false;
    m_waitTimer.stop();
    m_stallTimer.stop();
    m_drainTimer.stop();
    m_driver.stop();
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
