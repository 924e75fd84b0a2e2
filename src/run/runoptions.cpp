/*
 * Turns the arguments of portolan-run into a RunOptions or one error text. parseRunArguments first
 * lets earlyAction look for a help or version request, then walks the arguments from left to
 * right: flags are set on the spot, an option with a value goes through takesValue and then
 * setValued, and the rest is gathered as files for checkComplete. Errors travel as a QString that
 * is empty on success, and the first one ends the walk. Values are stored as they are read, so the
 * options are complete only when the error is empty.
 */
#include "run/runoptions.h"

#include "codec/framecodec.h"

#include <QHash>
#include <limits>

namespace run {

namespace {

/// The longest pause an option takes: a day.
constexpr qint64 kMaxMs = qint64(24) * 60 * 60 * 1000;

/// Reads a whole number in [min, max]; false when the text is not one.
bool readNumber(const QString &text, qint64 min, qint64 max, qint64 *value)
{
    // toLongLong clears ok for empty text, for trailing letters as in "100ms" and for numbers past
    // 64 bits, so these fail like a number out of range and *value keeps what it had.
    bool ok = false;
    const qint64 number = text.toLongLong(&ok);
    if (!ok || number < min || number > max)
        return false;
    *value = number;
    return true;
}

QString rangeError(const QString &option, qint64 min, qint64 max)
{
    return QStringLiteral("%1 needs a whole number from %2 to %3").arg(option).arg(min).arg(max);
}

/// Sets an option that takes a value; the error when the value is bad.
QString setValued(const QString &name, const QString &value, const QByteArray &local,
                  RunOptions &options)
{
    qint64 number = 0;
    // The narrowing to int loses nothing as long as each max passed in fits an int: a day is
    // 86,400,000 ms, well below 2,147,483,647. The target is written only on success, so a refused
    // value leaves the earlier one in place.
    auto ranged = [&](qint64 min, qint64 max, int *target) {
        if (!readNumber(value, min, max, &number))
            return rangeError(name, min, max);
        *target = int(number);
        return QString();
    };
    if (name == QLatin1String("--port")) {
        if (value.isEmpty())
            return QStringLiteral("--port needs a port");
        options.port.location = value;
        return QString();
    }
    if (name == QLatin1String("--baud"))
        return ranged(1, std::numeric_limits<qint32>::max(), &options.port.baudRate);
    if (name == QLatin1String("--parity")) {
        static const QHash<QString, QSerialPort::Parity> parities{
            {QStringLiteral("none"), QSerialPort::NoParity},
            {QStringLiteral("even"), QSerialPort::EvenParity},
            {QStringLiteral("odd"), QSerialPort::OddParity}};
        // Tested before the lookup because value() gives a default-built Parity for an absent key,
        // which is NoParity: "Even" with a capital would then run without parity instead of being
        // refused.
        if (!parities.contains(value))
            return QStringLiteral("--parity is none, even or odd");
        options.port.parity = parities.value(value);
        return QString();
    }
    if (name == QLatin1String("--start-bytes")) {
        const auto start = codec::parseStartBytes(value.toLocal8Bit());
        if (!start)
            return QStringLiteral("--start-bytes: write them like 0x5A,0xA5");
        options.startBytes = *start;
        return QString();
    }
    if (name == QLatin1String("--interval"))
        return ranged(0, kMaxMs, &options.intervalMs);
    if (name == QLatin1String("--circle"))
        return ranged(0, kMaxMs, &options.circleMs);
    if (name == QLatin1String("--passes"))
        return ranged(1, std::numeric_limits<int>::max(), &options.passes);
    if (name == QLatin1String("--expect-reply"))
        return ranged(1, kMaxMs, &options.expectReplyMs);
    if (name == QLatin1String("--capture")) {
        if (value.isEmpty())
            return QStringLiteral("--capture needs a file name");
        options.capture = value;
        // Set together with the text, so a second --capture replaces both. It is empty when the
        // caller passed no localArgs.
        options.captureLocal = local;
        return QString();
    }
    if (name == QLatin1String("--junit")) {
        if (value.isEmpty())
            return QStringLiteral("--junit needs a file name");
        options.junit = value;
        return QString();
    }
    // parseRunArguments asks takesValue first, so only a name listed there without a branch above
    // gets this far. A new option with a value needs both.
    return QStringLiteral("unknown option: %1").arg(name);
}

bool takesValue(const QString &name)
{
    static const QStringList valued{"--port",     "--baud",   "--parity", "--start-bytes",
                                    "--interval", "--circle", "--passes", "--expect-reply",
                                    "--capture",  "--junit"};
    return valued.contains(name);
}

/// --help or --version before any "--": they answer alone, whatever else is there.
RunOptions::Action earlyAction(const QStringList &args)
{
    for (const QString &arg : args) {
        if (arg == QLatin1String("--"))
            break;
        if (arg == QLatin1String("--help") || arg == QLatin1String("-h"))
            return RunOptions::Action::ShowHelp;
        if (arg == QLatin1String("--version") || arg == QLatin1String("-v"))
            return RunOptions::Action::ShowVersion;
    }
    return RunOptions::Action::Run;
}

/// The port and the one command file, once every option is read.
QString checkComplete(const QStringList &files, RunOptions &options)
{
    if (options.port.location.isEmpty())
        return QStringLiteral("--port is missing");
    if (files.isEmpty())
        return QStringLiteral("the command file is missing");
    if (files.size() > 1)
        return QStringLiteral("one command file at a time: %1 is one too many").arg(files.at(1));
    options.commandFile = files.first();
    return QString();
}

} // namespace

ParsedRun parseRunArguments(const QStringList &args, const QList<QByteArray> &localArgs)
{
    ParsedRun parsed;
    RunOptions &options = parsed.options;
    // Settled before the walk, so --help answers even beside an unknown option or without a port,
    // with the error left empty.
    options.action = earlyAction(args);
    if (options.action != RunOptions::Action::Run)
        return parsed;
    QStringList files;
    bool optionsEnded = false;
    // The index serves both lists, since localArgs holds the raw spelling of the same argument at
    // the same place, and the body moves it on past a value. A repeated option overwrites the
    // earlier one: "--baud 9600 --baud 19200" ends with 19200.
    for (int i = 0; i < args.size() && parsed.error.isEmpty(); ++i) {
        const QString &arg = args.at(i);
        // A lone "-" counts as a file name although it starts with a dash. After "--" even
        // "--baud" is a file, so this test has to come before those for options.
        if (optionsEnded || arg == QLatin1String("-") || !arg.startsWith(QLatin1Char('-'))) {
            files << arg;
        } else if (arg == QLatin1String("--")) {
            optionsEnded = true;
        } else if (arg == QLatin1String("--no-crc")) {
            options.crc = false;
        } else if (arg == QLatin1String("--verbose")) {
            options.verbose = true;
        } else {
            // Cut at the first "=", so the value may hold more of them: "--capture=a=b" gives the
            // name "--capture" and the value "a=b". A flag with a value, such as "--no-crc=1",
            // also gets here and is refused as unknown.
            const int equals = arg.indexOf(QLatin1Char('='));
            const QString name = equals < 0 ? arg : arg.left(equals);
            if (!takesValue(name)) {
                parsed.error = QStringLiteral("unknown option: %1").arg(name);
            } else if (equals >= 0) {
                // When localArgs is shorter than args, value() gives an empty array, indexOf
                // returns -1 and mid(0) stays empty. Otherwise the raw bytes are cut at their
                // first "=", as the text is.
                const QByteArray local = localArgs.value(i);
                parsed.error = setValued(name, arg.mid(equals + 1),
                                         local.mid(local.indexOf('=') + 1), options);
            } else if (i + 1 < args.size()) {
                // Steps over the value so that the loop does not read it as an argument of its
                // own. It is taken whatever it looks like: "--interval -5" gets the range error,
                // not "unknown option".
                ++i;
                parsed.error = setValued(name, args.at(i), localArgs.value(i), options);
            } else {
                parsed.error = QStringLiteral("%1 needs a value").arg(name);
            }
        }
    }
    // Checked only after a walk without error, so a bad option is told rather than the port or
    // file it kept from being read.
    if (parsed.error.isEmpty())
        parsed.error = checkComplete(files, options);
    return parsed;
}

// The defaults in this text are written by hand and must follow RunOptions: interval 100, circle
// 0, passes 1, and 0x5A,0xA5 for 0xA55A, low byte first.
QString runUsageText()
{
    return QStringLiteral(
        "Usage: portolan-run --port PORT [options] COMMANDFILE\n"
        "Sends the commands of a command file to a device as Portolan's loop does, prints every\n"
        "frame sent and received, and tells by its exit status whether all went well.\n"
        "\n"
        "  --port PORT          The serial port (/dev/ttyUSB0, COM3).\n"
        "  --baud RATE          Bit rate (default 115200).\n"
        "  --parity P           none, even or odd (default none).\n"
        "  --no-crc             Frames carry no CRC, and replies are not checked.\n"
        "  --start-bytes TEXT   Start bytes as in the Start Bytes field (default 0x5A,0xA5).\n"
        "  --interval MS        Above 0: one command at a time, MS apart; 0: the commands\n"
        "                       between delay rows in one write (default 100).\n"
        "  --circle MS          The pause before each pass (default 0).\n"
        "  --passes N           How many passes (default 1).\n"
        "  --expect-reply MS    Each command whose row expects no reply of its own must get a\n"
        "                       framed reply (with a good CRC) within MS after it left; in one\n"
        "                       write, as many replies as commands. A row's own expected reply,\n"
        "                       \"(expect 01 03 02 ?? ?? within 200)\" after its command in the\n"
        "                       file, is always checked.\n"
        "  --capture FILE       Also append every row to FILE, as portolan --capture does.\n"
        "  --junit FILE         Write a JUnit XML report to FILE: a test case per command row\n"
        "                       that expects a reply.\n"
        "  --verbose            Also show the serial link's notes on stderr (passing port\n"
        "                       conditions, a port that went away).\n"
        "  -h, --help           Show this help and exit.\n"
        "  -v, --version        Show the version and exit.\n"
        "\n"
        "Every row is printed as it is logged: a time stamp, then the line Save Message writes,\n"
        "and \" !crc\" after a received frame whose CRC does not match, \" !reply\" after the "
        "Send\n"
        "row of a command that did not get the reply it expected. A reader of stdout that\n"
        "stops reading never holds the run: rows it does not take wait in memory (up to 64 MB),\n"
        "and those it never got are counted on stderr at the end.\n"
        "\n"
        "When replies are checked, a summary on stderr gives the counts answered, wrong and\n"
        "missing, the latency p50, p95 and max, and the first failures by row.\n"
        "\n"
        "Exit status: 0 all sent (and answered); 1 otherwise, with a summary on stderr;\n"
        "2 bad usage, a command file that cannot be read (or whose expected reply does not read)\n"
        "or a report that cannot be written; 3 the port cannot be opened.\n");
}

} // namespace run
