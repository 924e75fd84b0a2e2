#pragma once

// The window's check of expected replies. Rows that carry an expected reply are tagged as they
// are sent (Send One, Send All, the loop); once a tagged frame has left, its reply is awaited,
// and the verdict is written to the log: an answering Receive row says in its tooltip which
// row it answers and after how long, a failed command's Send row takes the warning look with
// its reason, and its capture line a marker. While a loop with expectations runs, a line under
// the log keeps its tally (passes, answered, wrong, missing, latency p50 and p95); Stop Loop
// leaves its summary there. Rows without an expected reply are sent and logged as ever.

#include "commandrow/expectation.h"
#include "send/engine.h"
#include "send/replycheck.h"
#include "serial/receiveframer.h"

#include <QHash>
#include <QObject>
#include <QString>
#include <QVector>

class QLabel;
class QTableView;
class QTimer;
class QWidget;

namespace ui {

class CommandTable;
class MessageLogView;

class ReplyWatch : public QObject
{
    Q_OBJECT

public:
    ReplyWatch(QWidget *window, sending::Engine &engine, CommandTable &table, MessageLogView &log,
               sending::LoopSchedule::Clock clock = {}, sending::WakerFactory wakers = {});
    ~ReplyWatch() override;

    /// The tag of a command sent once from table row `row`: -1 when the row expects nothing.
    /// The row's expectation is read now; an edit after the click changes nothing sent.
    qint64 tagRow(int row);
    /// The tags of a loop over these table rows, one per row (-1 for a row that expects
    /// nothing); the tally shows while the loop runs when any row expects a reply.
    QVector<qint64> beginLoop(const QVector<int> &rows);
    /// The tally line under the log (null until a loop with expectations ran).
    QLabel *tallyLabel() const { return m_tally; }
    const sending::ReplyStats &stats() const { return m_check.stats(); }

private:
    struct Command
    {
        int row = -1; ///< the table row, from 0
        QString name;
        commandrow::Expectation expectation;
        bool once = true; ///< Send One or Send All: forgotten once sent
    };
    struct Waiting
    {
        int row = -1;
        QString name;
        int sendLogRow = -1; ///< -1 until its row is logged, or after a clear
        int rowsAfter = 0;
    };

    qint64 addCommand(int row, bool once);
    void onCommandsSent(const QVector<sending::SentCommand> &commands, qint64 sentNs);
    /// Forgets the commands of single sends tagged up to `tag`.
    void forgetOnceBefore(qint64 tag);
    void onSentRowsLogged(int first, int count);
    void onReceivedRowsLogged(const serial::ReceivedRows &rows, int first);
    void onVerdict(const sending::ReplyVerdict &verdict);
    void onLoopRunning(bool running);
    void onCleared();
    void showTally();

    sending::Engine &m_engine;
    CommandTable &m_table;
    MessageLogView &m_log;
    QTableView *m_view;
    sending::ReplyCheck m_check;
    QHash<qint64, Command> m_commands; ///< by tag
    QHash<qint64, Waiting> m_waiting;  ///< by the check's tag, one per frame that left
    QVector<qint64> m_unlogged;        ///< waiting commands whose Send row is not logged yet
    qint64 m_nextTag = 0;
    qint64 m_nextWait = 0;
    bool m_loopChecks = false; ///< the running (or last) loop has expectations
    bool m_loopRunning = false;
    QLabel *m_tally = nullptr;
    QTimer *m_tallyTimer;
};

} // namespace ui
