#pragma once

// The simulator's command-line options: what the simulated device does, read from its
// arguments.

#include <QString>
#include <QtGlobal>

class QCoreApplication;

/// What the simulated device does.
struct Options
{
    QString name = QStringLiteral("portolan-sim");
    quint16 startBytes = 0xA55A;
    bool crc = true;
    qint64 flood = 0;
    int floodDelayMs = -1;
    qint64 rate = 0; // bytes per second; 0: as fast as the pty takes them
    /// With a rate: bytes leave in packets of this many as soon as that many are due (as a USB
    /// adapter sends a full packet); 0: as they are due.
    int packet = 0;
    /// With a rate: whatever is due leaves every this many milliseconds (as a USB adapter's
    /// latency timer flushes it); 0: as it is due.
    int flushMs = 0;
    QString writeLog; ///< a file that gets a line per write: bytes written so far, wall time us
    bool split = false;
    int strayEvery = 0;
    int badCrcEvery = 0;   // every N-th answer carries a wrong CRC; 0: none
    qint64 noAnswerTo = 0; // the N-th good frame received gets no answer; 0: all are answered
    int latencyMs = 0;     // each answer leaves this long after its frame came in; 0: at once
    int wrongEvery = 0;    // every N-th answer is a wrong one (see SimDevice::wrongAnswer); 0: none
    int talkEveryMs = 0;   // unsolicited frames; 0: none
    QString timestamps;
    bool verbose = false;
    bool exitWithParent = false;
};

/// Reads the options from the application's arguments (--help prints the help and exits).
/// Returns false, after a note on stderr, when an option's value is bad.
bool parseOptions(const QCoreApplication &app, Options *options);
