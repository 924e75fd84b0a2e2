#include "run/runner.h"

#include "files/messagecapture.h"
#include "files/messagelogstore.h"
#include "run/junitreport.h"
#include "serial/openfailure.h"
#include "serial/seriallink.h"

#include <QFileInfo>
#include <chrono>
#include <cstdio>

namespace run {

namespace {

using Kind = files::MessageLogModel::Kind;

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

Runner::Runner(const RunOptions &options, const CommandSource &source, sending::PassSteps steps,
               int unencodable, QObject *parent)
    : QObject(parent), m_options(options), m_steps(std::move(steps)),
      m_verdicts(source, options.expectReplyMs, options.passes),
      m_hold([this](const QString &line) { emitLine(line); }),
      m_link(std::make_unique<serial::SerialLink>()),
      m_engine(std::make_unique<sending::Engine>(*m_link))
{
    m_commandsPerPass = qMax(1, sending::commandsOf(m_steps));
    m_report.planned = qint64(sending::commandsOf(m_steps)) * options.passes;
    m_report.unencodable = unencodable;
    m_report.repliesExpected = m_verdicts.anyChecked();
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
    connect(m_engine.get(), &sending::Engine::commandsSent, this, &Runner::onCommandsSent);
    connect(m_engine.get(), &sending::Engine::loopDone, this, [this] {
        m_draining = true;
        drain();
    });
    connect(&m_check, &sending::ReplyCheck::verdict, this, &Runner::onVerdict);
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
    // Each command is tagged by its text: its row.
    QVector<qint64> tags(m_verdicts.size());
    for (int i = 0; i < tags.size(); ++i)
        tags[i] = i;
    m_started = QDateTime::currentDateTime();
    m_elapsed.start();
    m_engine->startPasses(m_steps, loop, tags);
}

void Runner::onCommandsSent(const QVector<sending::SentCommand> &commands, qint64 sentNs)
{
    for (const sending::SentCommand &command : commands) {
        const qint64 sent = m_commandsTold++;
        const int text = int(command.tag);
        const bool checked = text >= 0 && text < m_verdicts.size() && m_verdicts.row(text).rule;
        if (checked) {
            m_waitingRows.emplace(sent, text);
            // Each pass sends the row again: the row is the key of its commands.
            m_check.sent(sent, *m_verdicts.row(text).rule, sentNs, text);
        }
        m_hold.told(checked);
    }
}

void Runner::onVerdict(const sending::ReplyVerdict &verdict)
{
    const auto waiting = m_waitingRows.find(verdict.tag);
    int text = -1;
    if (waiting != m_waitingRows.end()) {
        text = waiting->second;
        m_waitingRows.erase(waiting);
    }
    m_verdicts.add(text, verdict.tag / m_commandsPerPass + 1, verdict);
    m_hold.decided(verdict.tag, verdict.failed());
    // The last verdict due came: the run ends after its tail, from the event loop.
    if (m_draining && !m_tailWaited && m_check.waiting() == 0 && !m_drainTimer.isActive())
        m_drainTimer.start(0);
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
    for (int i = 0; i < rows.size(); ++i) {
        const bool framed = rows.framed(i);
        const codec::CrcVerdict verdict =
            printRow(framed ? Kind::Receive : Kind::Unframed, rows.bytes(i));
        if (!framed)
            continue;
        if (verdict == codec::CrcVerdict::Bad)
            ++m_report.badCrcReplies;
        m_check.received(rows.rowData(i), rows.rowSize(i), m_options.crc, m_framesReceived++,
                         rows.arrivedNs());
    }
    // The last reply due came: no need to wait out its window.
    if (m_draining && !m_tailWaited && m_check.waiting() == 0)
        drain();
}

void Runner::drain()
{
    if (m_finished)
        return;
    // A command still waits for its reply: its verdict comes by the end of its time, and
    // brings the run back here.
    if (m_check.waiting() > 0)
        return;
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
    // Commands still waiting (a stopped run) have no verdict: their rows go out as they stand.
    m_check.clear();
    const sending::ReplyStats &total = m_verdicts.total();
    m_report.answered = total.answered;
    m_report.wrong = total.wrong;
    m_report.missing = total.missing;
    m_report.replyFigures = total.text(true);
    m_report.firstFailures = m_verdicts.firstFailures();
    m_hold.releaseAll();
    flushCapture();
    m_reportWritten = writeReport();
    // The summary follows the last row printed.
    m_printer.end(m_interrupted);
}

bool Runner::writeReport()
{
    if (m_options.junit.isEmpty())
        return true;
    JUnitRun run;
    run.className = QFileInfo(m_options.commandFile).completeBaseName();
    run.commandFile = m_options.commandFile;
    run.port = m_options.port.location;
    run.rows = &m_verdicts;
    run.report = m_report;
    run.started = m_started;
    run.seconds = m_elapsed.isValid() ? double(m_elapsed.nsecsElapsed()) / 1e9 : 0.0;
    QString error;
    if (writeJUnitReport(m_options.junit, run, &error))
        return true;
    std::fprintf(stderr, "portolan-run: cannot write the JUnit report to %s: %s\n",
                 qPrintable(m_options.junit), qPrintable(error));
    return false;
}

void Runner::printed()
{
    for (const QString &line : {m_printer.notPrintedText(), summaryText(m_report)}) {
        if (!line.isEmpty())
            std::fprintf(stderr, "portolan-run: %s\n", line.toLocal8Bit().constData());
    }
    emit finished(succeeded(m_report) && m_reportWritten ? 0 : 1);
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
    if (kind == Kind::Send)
        m_hold.addSend(line);
    else
        m_hold.add(line);
    return m_line.crcCheck(0).verdict;
}

void Runner::emitLine(const QString &line)
{
    m_printer.print(line.toUtf8());
    if (m_capture && m_capture->isOpen()) {
        m_capture->append(line);
        if (!m_captureTimer.isActive())
            m_captureTimer.start(kCaptureFlushMs);
    }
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
