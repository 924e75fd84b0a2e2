#include "send/engine.h"

#include "send/sendplan.h"

#include <QDebug>
#include <QScopedValueRollback>
#include <utility>

namespace sending {

QString noticeText(const Notice &notice)
{
    switch (notice.kind) {
    case Notice::Kind::PortNotOpen:
        return QStringLiteral("Please open the Com Port!");
    case Notice::Kind::NothingToSend:
        return QStringLiteral("Not thing to send!");
    case Notice::Kind::NothingSelected:
        return QStringLiteral("Not a Command was selected to send!");
    case Notice::Kind::BadCommand:
        return codec::errorMessage(notice.error);
    case Notice::Kind::Stalled:
        return QStringLiteral("Send failed: the device is not reading; %1 bytes wait to be sent. "
                              "They go out when it reads, and are logged as they leave.")
            .arg(notice.waiting);
    case Notice::Kind::PortGone:
        break;
    }
    return {};
}

Engine::Engine(Link &link, LoopSchedule::Clock clock, WakerFactory wakers, QObject *parent)
    : QObject(parent), m_link(link), m_clock(std::move(clock))
{
    qRegisterMetaType<sending::Notice>();
    qRegisterMetaType<QVector<sending::SentCommand>>();
    if (!wakers)
        wakers = timerWakers(m_clock);
    m_stepWaker = wakers([this] { advance(); });
    m_watchWaker = wakers([this] { onWatch(); });
    connect(&m_link, &Link::rowsSent, this, &Engine::onRowsSent);
}

Engine::~Engine() = default;

void Engine::tell(Notice::Kind kind, Origin origin, codec::EncodeError error, qint64 waiting)
{
    Notice notice;
    notice.kind = kind;
    notice.origin = origin;
    notice.error = error;
    notice.waiting = waiting;
    emit this->notice(notice);
}

// ---- the user's actions ----

void Engine::sendOne(const QString &text, const FrameValues &frame, qint64 tag)
{
    if (!m_link.isOpen()) {
        tell(Notice::Kind::PortNotOpen, Origin::Action);
        return;
    }
    const codec::EncodeResult result =
        codec::encodeCommand(text.toLocal8Bit(), frame.startBytes, frame.crc);
    if (!result.ok()) {
        tell(Notice::Kind::BadCommand, Origin::Action, result.error);
        return;
    }
    const QVector<int> sizes{int(result.frame.size())};
    const WriteStatus status = m_link.write(result.frame, sizes);
    if (status == WriteStatus::Handed)
        noteTags(sizes, {tag}, result.frame.size());
    handed(status);
}

void Engine::handed(WriteStatus status)
{
    switch (status) {
    case WriteStatus::Handed:
        watch(m_link.bytesHanded(), Origin::Action);
        return;
    case WriteStatus::PortGone:
        // Its loss is told, with what never left, when the port is closed; a loop ends.
        stop();
        return;
    case WriteStatus::NotOpen:
        // The port went away meanwhile: a loop just ends, the user's action is told.
        if (running())
            stop();
        else
            tell(Notice::Kind::PortNotOpen, Origin::Action);
        return;
    }
}

void Engine::sendAll(const QStringList &texts, const FrameValues &frame,
                     const QVector<qint64> &tags)
{
    if (!m_link.isOpen()) {
        tell(Notice::Kind::PortNotOpen, Origin::Action);
        return;
    }
    QByteArray frames;
    QVector<int> frameSizes;
    QVector<qint64> frameTags;
    for (int i = 0; i < texts.size(); ++i) {
        const codec::EncodeResult result =
            codec::encodeCommand(texts.at(i).toLocal8Bit(), frame.startBytes, frame.crc);
        if (!result.ok() || result.frame.isEmpty())
            continue;
        frames += result.frame;
        frameSizes << int(result.frame.size());
        frameTags << tags.value(i, -1);
    }
    if (frames.isEmpty()) {
        tell(Notice::Kind::NothingToSend, Origin::Action);
        return;
    }
    // Each frame is logged whole by the length it was built with: start bytes that happen to
    // stand in a payload or a CRC do not cut it.
    const QVector<int> rows = rowSizesOfRun(int(frames.size()), frameSizes);
    const WriteStatus status = m_link.write(frames, rows);
    if (status == WriteStatus::Handed)
        noteTags(rows, frameTags, frames.size());
    handed(status);
}

void Engine::noteTags(const QVector<int> &sizes, const QVector<qint64> &tags, qint64 runSize)
{
    const qint64 handed = m_link.bytesHanded();
    qint64 end = handed - runSize;
    if (end < m_handedEnd) {
        // The port was opened anew: its counts began again, and what the old one held is gone.
        m_tagged.clear();
        m_rowsHanded = 0;
        m_rowsReported = 0;
    }
    m_handedEnd = handed;
    for (int i = 0; i < sizes.size(); ++i) {
        end += sizes.at(i);
        const qint64 tag = tags.value(i, -1);
        if (tag >= 0)
            m_tagged.push_back({end, m_rowsHanded, tag});
        ++m_rowsHanded;
    }
    tellSentTags();
}

void Engine::tellSentTags()
{
    QVector<SentCommand> sent;
    while (!m_tagged.empty() && m_link.rowsReportedUpTo(m_tagged.front().end)) {
        const Tagged &front = m_tagged.front();
        sent.append({front.tag, int(qMax<qint64>(0, m_rowsReported - 1 - front.row))});
        m_tagged.pop_front();
    }
    if (!sent.isEmpty())
        emit commandsSent(sent, m_link.lastRowsSentNs());
}

// ---- the loop ----

bool Engine::startLoop(const QStringList &texts, const FrameValues &frame, const LoopValues &loop,
                       bool trace, const QVector<qint64> &tags)
{
    if (!m_link.isOpen()) {
        tell(Notice::Kind::PortNotOpen, Origin::Action);
        return false;
    }
    // Every frame is built once, when the loop starts: a pass only hands prepared bytes to the
    // port, so its writes start on time.
    const bool grouped = loop.intervalMs == 0;
    PassSteps steps = passSteps(texts, loop.intervalMs, [&](const QString &text) {
        codec::EncodeResult result =
            codec::encodeCommand(text.toLocal8Bit(), frame.startBytes, frame.crc);
        if (trace && grouped) {
            qDebug() << text;
            qDebug() << text.size();
            qDebug() << result.frame.size();
        }
        return result;
    });
    if (texts.isEmpty()) {
        tell(Notice::Kind::NothingSelected, Origin::Action);
        return false;
    }
    return startPasses(std::move(steps), loop, tags);
}

bool Engine::startPasses(PassSteps steps, const LoopValues &loop, QVector<qint64> tags)
{
    if (m_driver)
        return false;
    if (!m_link.isOpen()) {
        tell(Notice::Kind::PortNotOpen, Origin::Action);
        return false;
    }
    m_driver = std::make_unique<PassDriver>(std::move(steps), loop.passes, loop.cycleMs, m_clock);
    m_loopTags = std::move(tags);
    m_passesBegun = 0;
    m_awaiting = false;
    updateState();
    // The first pass goes from the event loop, after whoever started the loop has shown it.
    m_stepWaker->wakeAt(m_clock());
    return true;
}

void Engine::stop()
{
    if (!m_driver)
        return;
    m_driver->stop();
    endLoop();
}

void Engine::endLoop()
{
    m_stepWaker->cancel();
    m_awaiting = false;
    // A loop's write that never leaves is no news once the loop has ended; a write of the
    // user's own is still watched.
    if (m_watching && m_watchOrigin == Origin::Pass) {
        m_watching = false;
        m_watchWaker->cancel();
    }
    m_driver.reset();
    updateState();
}

void Engine::advance()
{
    // Re-entered from a receiver of one of its signals (a box of a notice runs the event loop):
    // the outer call goes on from where the driver stands.
    if (m_advancing)
        return;
    const QScopedValueRollback<bool> advancing(m_advancing, true);
    while (m_driver && !m_awaiting) {
        const PassDriver::Action action = m_driver->next();
        m_passesBegun = m_driver->passesBegun();
        updateState();
        switch (action.kind) {
        case PassDriver::Action::Kind::Write:
            if (!writeStep(m_driver->steps().at(action.step)))
                return;
            break;
        case PassDriver::Action::Kind::Fail:
            tell(Notice::Kind::BadCommand, Origin::Pass, m_driver->steps().at(action.step).error);
            break;
        case PassDriver::Action::Kind::Wait:
            m_stepWaker->wakeAt(action.untilNs);
            return;
        case PassDriver::Action::Kind::Finished:
            endLoop();
            emit loopDone();
            return;
        }
    }
}

bool Engine::writeStep(const RunStep &step)
{
    WriteStatus status;
    {
        // A link that reports rows inside its write is handled below, not from its signal.
        const QScopedValueRollback<bool> writing(m_inWrite, true);
        status = m_link.write(step.bytes, step.rowSizes);
    }
    switch (status) {
    case WriteStatus::Handed:
        break;
    case WriteStatus::PortGone:
        // The port's loss is told once, with what never left, when it is closed.
        endLoop();
        tell(Notice::Kind::PortGone, Origin::Pass);
        return false;
    case WriteStatus::NotOpen:
        endLoop();
        tell(Notice::Kind::PortNotOpen, Origin::Pass);
        return false;
    }
    QVector<qint64> tags;
    if (!m_loopTags.isEmpty()) {
        tags.reserve(step.sources.size());
        for (const int source : step.sources)
            tags << m_loopTags.value(source, -1);
    }
    noteTags(step.rowSizes, tags, step.bytes.size());
    m_awaiting = true;
    m_awaitEnd = m_link.bytesHanded();
    m_awaitCommands = step.commands;
    watch(m_awaitEnd, Origin::Pass);
    if (m_link.rowsReportedUpTo(m_awaitEnd)) {
        // The step's time ends when its bytes have left, the moment its rows were reported.
        m_awaiting = false;
        m_driver->written(m_link.lastRowsSentNs());
        emit stepSent(m_awaitCommands, m_link.lastRowsSentNs());
        tellSentTags();
        return m_driver != nullptr;
    }
    return true;
}

void Engine::onRowsSent(const QVector<QByteArray> &rows)
{
    m_rowsReported += rows.size();
    if (m_inWrite)
        return;
    if (m_watching && m_link.rowsReportedUpTo(m_watchEnd)) {
        m_watching = false;
        m_watchWaker->cancel();
    }
    if (!m_awaiting || !m_link.rowsReportedUpTo(m_awaitEnd)) {
        tellSentTags();
        return;
    }
    m_awaiting = false;
    const qint64 sentNs = m_link.lastRowsSentNs();
    m_driver->written(sentNs);
    emit stepSent(m_awaitCommands, sentNs);
    tellSentTags();
    // Straight on: the next write only hands bytes to the port, which leave from the event loop.
    advance();
}

void Engine::watch(qint64 end, Origin origin)
{
    if (m_link.rowsReportedUpTo(end)) {
        m_watching = false;
        m_watchWaker->cancel();
        return;
    }
    // The newest write is watched: a device that takes it will have taken the ones before.
    const bool restart = !m_watching;
    m_watching = true;
    m_watchEnd = end;
    m_watchOrigin = origin;
    if (restart) {
        m_watchLeft = m_link.bytesHanded() - m_link.bytesWaiting();
        m_lastProgressNs = m_clock();
        m_watchWaker->wakeAt(m_lastProgressNs + qint64(kWatchMs) * LoopSchedule::kNsPerMs);
    }
}

void Engine::onWatch()
{
    if (!m_watching)
        return;
    if (m_link.rowsReportedUpTo(m_watchEnd) || !m_link.isOpen()) {
        m_watching = false;
        return;
    }
    // A slow line keeps taking bytes; one that took nothing for kStallMs has a device that does
    // not read.
    const qint64 now = m_clock();
    const qint64 waiting = m_link.bytesWaiting();
    // Bytes that left, not bytes waiting: a write handed meanwhile is no progress.
    const qint64 left = m_link.bytesHanded() - waiting;
    if (left != m_watchLeft)
        m_lastProgressNs = now;
    m_watchLeft = left;
    if (waiting == 0 || now - m_lastProgressNs < qint64(kStallMs) * LoopSchedule::kNsPerMs) {
        m_watchWaker->wakeAt(now + qint64(kWatchMs) * LoopSchedule::kNsPerMs);
        return;
    }
    m_watching = false;
    // A loop would pile up frames the device never reads, and stack a box per pass.
    const Origin origin = m_driver ? Origin::Pass : m_watchOrigin;
    stop();
    tell(Notice::Kind::Stalled, origin, codec::EncodeError::None, waiting);
}

void Engine::updateState()
{
    const bool isRunning = running();
    const bool inPass = passActive();
    if (inPass != m_wasInPass) {
        m_wasInPass = inPass;
        emit passActiveChanged(inPass);
    }
    if (isRunning != m_wasRunning) {
        m_wasRunning = isRunning;
        emit runningChanged(isRunning);
    }
}

} // namespace sending
