#include "ui/replywatch.h"

#include "files/messagelogmodel.h"
#include "ui/commandtable.h"
#include "ui/messagelogview.h"

#include <QBoxLayout>
#include <QLabel>
#include <QTableView>
#include <QTimer>
#include <QWidget>

namespace ui {

namespace {

/// How often the tally line is brought up to date while a loop runs.
constexpr int kTallyMs = 200;

sending::LoopSchedule::Clock orSteady(sending::LoopSchedule::Clock clock)
{
    return clock ? std::move(clock) : sending::LoopSchedule::steadyClock();
}

} // namespace

ReplyWatch::ReplyWatch(QWidget *window, sending::Engine &engine, CommandTable &table,
                       MessageLogView &log, sending::LoopSchedule::Clock clock,
                       sending::WakerFactory wakers)
    : QObject(window), m_engine(engine), m_table(table), m_log(log),
      m_view(window->findChild<QTableView *>(QStringLiteral("tableWidget_Message"))),
      m_check(orSteady(std::move(clock)), std::move(wakers)), m_tallyTimer(new QTimer(this))
{
    connect(&m_engine, &sending::Engine::commandsSent, this, &ReplyWatch::onCommandsSent);
    connect(&m_engine, &sending::Engine::runningChanged, this, &ReplyWatch::onLoopRunning);
    connect(&m_log, &MessageLogView::sentRowsLogged, this, &ReplyWatch::onSentRowsLogged);
    connect(&m_log, &MessageLogView::receivedRowsLogged, this, &ReplyWatch::onReceivedRowsLogged);
    connect(&m_log, &MessageLogView::cleared, this, &ReplyWatch::onCleared);
    connect(&m_check, &sending::ReplyCheck::verdict, this, &ReplyWatch::onVerdict);
    m_tallyTimer->setInterval(kTallyMs);
    connect(m_tallyTimer, &QTimer::timeout, this, &ReplyWatch::showTally);
}

ReplyWatch::~ReplyWatch() = default;

qint64 ReplyWatch::addCommand(int row, bool once)
{
    // A delay row sends nothing, whatever its remarks say.
    const std::optional<commandrow::Expectation> expectation = m_table.expectation(row);
    if (!expectation || commandrow::isDelayRow(m_table.commandText(row)))
        return -1;
    Command command;
    command.row = row;
    command.name = m_table.cellText(row, commandrow::NameColumn);
    command.expectation = *expectation;
    command.once = once;
    const qint64 tag = m_nextTag++;
    m_commands.insert(tag, command);
    return tag;
}

qint64 ReplyWatch::tagRow(int row)
{
    return addCommand(row, true);
}

QVector<qint64> ReplyWatch::beginLoop(const QVector<int> &rows)
{
    // The last loop's commands are done with; its waiting replies keep what they need.
    for (auto it = m_commands.begin(); it != m_commands.end();) {
        if (!it->once)
            it = m_commands.erase(it);
        else
            ++it;
    }
    QVector<qint64> tags;
    tags.reserve(rows.size());
    bool any = false;
    for (const int row : rows) {
        tags << addCommand(row, false);
        any = any || tags.last() >= 0;
    }
    m_loopChecks = any;
    if (any) {
        m_check.resetStats();
        if (!m_tally && m_view) {
            // Made the first time a loop checks replies: until then the window is as it was.
            m_tally = new QLabel(m_view->parentWidget());
            m_tally->setObjectName(QStringLiteral("label_ReplyTally"));
            m_tally->setTextInteractionFlags(Qt::TextSelectableByMouse);
            if (auto *box = qobject_cast<QBoxLayout *>(m_view->parentWidget()->layout()))
                box->insertWidget(box->indexOf(m_view) + 1, m_tally);
        }
        if (m_tally)
            m_tally->show();
    } else if (m_tally) {
        m_tally->hide();
    }
    return tags;
}

void ReplyWatch::onCommandsSent(const QVector<sending::SentCommand> &commands, qint64 sentNs)
{
    for (const sending::SentCommand &sent : commands) {
        const auto it = m_commands.constFind(sent.tag);
        if (it == m_commands.constEnd())
            continue;
        Waiting waiting;
        waiting.row = it->row;
        waiting.name = it->name;
        waiting.rowsAfter = sent.rowsAfter;
        const qint64 wait = m_nextWait++;
        m_waiting.insert(wait, waiting);
        m_unlogged << wait;
        // Each pass sends the row again: its own tag, the same for the whole loop.
        m_check.sent(wait, it->expectation, sentNs, it->once ? -1 : sent.tag);
        if (it->once)
            forgetOnceBefore(sent.tag);
    }
}

void ReplyWatch::forgetOnceBefore(qint64 tag)
{
    // Writes leave in order: a command of a single send tagged before this one and not sent by
    // now gave no frame (its text was told as bad) and never will.
    for (auto it = m_commands.begin(); it != m_commands.end();) {
        if (it->once && it.key() <= tag)
            it = m_commands.erase(it);
        else
            ++it;
    }
}

void ReplyWatch::onSentRowsLogged(int first, int count)
{
    // The engine tells of the commands as the link reports their rows, before the log logs
    // them: their rows are among these, counted from the last.
    for (const qint64 wait : qAsConst(m_unlogged)) {
        const auto it = m_waiting.find(wait);
        if (it == m_waiting.end())
            continue;
        if (it->rowsAfter < count) {
            it->sendLogRow = first + count - 1 - it->rowsAfter;
            m_log.holdCapture(it->sendLogRow);
        }
    }
    m_unlogged.clear();
}

void ReplyWatch::onReceivedRowsLogged(const serial::ReceivedRows &rows, int first)
{
    if (m_check.waiting() == 0)
        return;
    const bool crc = m_log.receiveCrcEnabled();
    for (int i = 0; i < rows.size() && m_check.waiting() > 0; ++i) {
        if (rows.framed(i))
            m_check.received(rows.rowData(i), rows.rowSize(i), crc, first + i, rows.arrivedNs());
    }
}

void ReplyWatch::onVerdict(const sending::ReplyVerdict &verdict)
{
    const Waiting waiting = m_waiting.take(verdict.tag);
    files::MessageLogModel *log = m_log.model();
    const QString where = waiting.name.isEmpty()
                              ? QStringLiteral("row %1").arg(waiting.row + 1)
                              : QStringLiteral("row %1, %2").arg(waiting.row + 1).arg(waiting.name);
    using Kind = sending::ReplyVerdict::Kind;
    switch (verdict.kind) {
    case Kind::Answered: {
        const QString after = sending::latencyText(verdict.latencyNs);
        log->setReplyNote(int(verdict.frame), files::ReplyMark::Answer,
                          QStringLiteral("answers %1, after %2").arg(where, after));
        log->setReplyNote(waiting.sendLogRow, files::ReplyMark::Answered,
                          QStringLiteral("answered after %1").arg(after));
        break;
    }
    case Kind::Wrong:
    case Kind::Missing:
        log->setReplyNote(waiting.sendLogRow,
                          verdict.kind == Kind::Wrong ? files::ReplyMark::Wrong
                                                      : files::ReplyMark::Missing,
                          verdict.reason);
        break;
    }
    m_log.releaseCapture(waiting.sendLogRow);
    if (m_loopRunning && m_loopChecks && !m_tallyTimer->isActive())
        m_tallyTimer->start();
    else if (!m_loopRunning && m_loopChecks)
        showTally();
}

void ReplyWatch::onLoopRunning(bool running)
{
    m_loopRunning = running;
    if (!m_loopChecks)
        return;
    if (running)
        m_tallyTimer->start();
    else
        m_tallyTimer->stop();
    showTally();
}

void ReplyWatch::onCleared()
{
    // The rows are logged from the top again: a waiting command's Send row is gone.
    for (Waiting &waiting : m_waiting)
        waiting.sendLogRow = -1;
}

void ReplyWatch::showTally()
{
    if (!m_tally)
        return;
    const sending::ReplyStats &stats = m_check.stats();
    QString text =
        QStringLiteral("Replies: %1 passes, %2").arg(m_engine.passesBegun()).arg(stats.text());
    if (!m_loopRunning) {
        text = QStringLiteral("Loop stopped. ") + text;
        if (m_check.waiting() > 0)
            text += QStringLiteral(", %1 still awaited").arg(m_check.waiting());
    }
    m_tally->setText(text);
    if (!m_loopRunning && m_check.waiting() == 0)
        m_tallyTimer->stop();
}

} // namespace ui
