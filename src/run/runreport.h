#pragma once

// How a run of portolan-run ended, and the one line that tells it: its exit status and the
// summary it prints on stderr when something went wrong. Counts are 64-bit: passes times
// commands go past what an int holds. Plain code (QtCore only).

#include <QString>

namespace run {

struct RunReport
{
    qint64 planned = 0;  ///< commands the passes were to send
    qint64 sent = 0;     ///< commands whose bytes left the port
    int unencodable = 0; ///< command texts that gave no frame (never sent)
    bool repliesExpected = false;
    qint64 unanswered = 0;    ///< commands sent that got no framed reply with a good CRC in time
    qint64 badCrcReplies = 0; ///< framed replies whose CRC did not match
    QString failure;          ///< why the run ended early (a signal, a lost port), or empty
};

/// Everything planned was sent and, when replies were expected, every command got one.
bool succeeded(const RunReport &report);

/// The summary of a run that did not succeed, e.g. "3 of 40 commands got no reply; 1 reply had
/// a bad CRC"; empty for one that did.
QString summaryText(const RunReport &report);

} // namespace run
