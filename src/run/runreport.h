#pragma once

// How a run of portolan-run ended, and the one line that tells it: its exit status and the
// summary it prints on stderr when something went wrong or replies were checked. Counts are
// 64-bit: passes times commands go past what an int holds. Plain code (QtCore only).

#include <QString>
#include <QStringList>

namespace run {

struct RunReport
{
    qint64 planned = 0;           ///< commands the passes were to send
    qint64 sent = 0;              ///< commands whose bytes left the port
    int unencodable = 0;          ///< command texts that gave no frame (never sent)
    bool repliesExpected = false; ///< some command had a reply to get
    qint64 answered = 0;          ///< commands that got the reply they expected in time
    qint64 wrong = 0;             ///< commands that got replies in time, none the expected one
    qint64 missing = 0;           ///< commands that got no reply in time
    qint64 badCrcReplies = 0;     ///< framed replies whose CRC did not match
    /// The counts and latencies ("answered 118, wrong 1, missing 1, latency p50 12.4 ms, ...").
    QString replyFigures;
    /// The first failures, each naming its row ("Read (pass 3): no reply within 200 ms").
    QStringList firstFailures;
    QString failure; ///< why the run ended early (a signal, a lost port), or empty
};

/// Everything planned was sent and every command that expected a reply got it.
bool succeeded(const RunReport &report);

/// The summary line: for a run that did not succeed what went wrong, e.g. "3 of 40 commands
/// got no reply; 1 reply had a bad CRC", and the reply figures and first failures whenever
/// replies were checked; empty for a run that succeeded without a reply to check.
QString summaryText(const RunReport &report);

} // namespace run
