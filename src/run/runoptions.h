#pragma once

// The command line of portolan-run: the port and its settings, the timing of the passes, the
// reply check, the capture and the command file. Plain code (QtCore only).

#include "serial/seriallink.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace run {

struct RunOptions
{
    enum class Action { Run, ShowHelp, ShowVersion };
    Action action = Action::Run;

    /// The port, opened as the window opens it (its defaults: 115200 bit/s, no parity).
    serial::PortSettings port;
    /// Whether frames carry a CRC (and received ones are checked): the window's "CRC Enable".
    bool crc = true;
    /// The start bytes (low byte first on the wire), as "Start Bytes" gives them.
    quint16 startBytes = 0xA55A;
    int intervalMs = 100;
    int circleMs = 0;
    int passes = 1;
    /// 0: replies are not checked.
    int expectReplyMs = 0;
    /// The capture file; empty text for none. `captureLocal` is the name as the system spelled
    /// it (Unix), which text may not hold.
    QString capture;
    QByteArray captureLocal;
    /// Where to write the JUnit XML report of the run; empty text for none.
    QString junit;
    /// Also show the serial link's own notes on stderr (passing port conditions, a port that
    /// went away), which a run otherwise keeps to its summary and real errors.
    bool verbose = false;
    QString commandFile;
};

/// The options read from the arguments after the program's name, or why they cannot be.
struct ParsedRun
{
    RunOptions options;
    QString error; ///< empty when the arguments are good
};

/// Reads the arguments. Each option takes its value as the next argument or after "=";
/// --help and --version answer alone. "--" ends the options.
ParsedRun parseRunArguments(const QStringList &args, const QList<QByteArray> &localArgs = {});

/// The text of --help.
QString runUsageText();

} // namespace run
