/*
 * Turns the command line into the Options that steer the simulated device, and carries the text
 * shown by --help. The options are declared, registered with the parser and parsed in one go;
 * after that their values are checked one by one, and numbers go through a shared helper. The
 * first bad value ends the work with a note on stderr and false, which leaves the fields before it
 * already written. Some checks look at two options together, so they must come after the fields
 * they read have been set.
 */
#include "simoptions.h"

#include "codec/framecodec.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <cstdio>

namespace {

// Converted with fromLatin1, so the text has to stay within Latin-1. The raw string ends at the
// first closing parenthesis directly followed by a double quote, so that pair must not occur
// inside it. In the example frame the length byte is 08 because six payload bytes and two CRC
// bytes follow it.
const char kDescription[] = R"(A simulated serial device for Portolan.

It opens a pseudo-terminal and publishes its port as a link in the virtual-port folder
  $XDG_RUNTIME_DIR/portolan/ports/<name>
where Portolan lists it as <name>. The link is removed when the simulator ends (also on
Ctrl+C or SIGTERM), so the program sees the port go away.

Frames, both ways: start bytes (5A A5), length byte (the bytes after it), payload, CRC-16/MODBUS
of the payload (low byte first). Every frame received is checked: one with a wrong CRC gets no
answer (and a note on stderr). A good frame is answered with a frame:
  payload  uu 03 aa aa nn nn   read nn registers from address aa (16-bit, high byte first)
           -> uu 03 <2*nn> <values, high byte first>
  payload  uu 06 aa aa vv vv   write value vv to register aa -> the same payload back
  anything else                -> the payload back (echo)
There are 64 registers (0..63), register i starting at value i. A read or write outside them
gives uu 83 02 / uu 86 02; a read of 0 or more than 125 registers gives uu 83 03.
Example: the command 01 03 00 02 00 01 (frame 5A A5 08 01 03 00 02 00 01 25 CA) is answered
with 5A A5 07 01 03 02 00 02 <CRC>.

A wrong answer (--wrong) is a good frame whose payload is the exception reply for an illegal
address, uu ff^80 02: the unit, the answer's second byte (the function code) with its top bit
flipped, and 02. So the read above is answered with 01 83 02, and an echo of 11 22 33 with
11 A2 02; an answer of one byte gets that byte's top bit flipped, an empty one stays empty.
The device still does what the command asked (a write is written).

Flood frames (--flood) are 11 bytes: 5A A5 08 F1 s s s s f <CRC>: the sequence number from 0
in four 7-bit bytes (high first) and a free byte f chosen so that the start bytes occur
nowhere else in the frame.)";

} // namespace

// An option that is not given leaves its field as the caller passed it, so the defaults come from
// the Options struct and the ones named in the help texts must be kept equal to them. The plain
// switches and the two file names are the exception: they are assigned on every successful run.
bool parseOptions(const QCoreApplication &app, Options *options)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(QString::fromLatin1(kDescription));
    parser.addHelpOption();
    const QCommandLineOption name(QStringLiteral("name"),
                                  QStringLiteral("Name of the port in the virtual-port folder "
                                                 "(default portolan-sim)."),
                                  QStringLiteral("name"));
    const QCommandLineOption start(QStringLiteral("start-bytes"),
                                   QStringLiteral("Start bytes, written as in Portolan's Start "
                                                  "Bytes field (default 0x5A,0xA5)."),
                                   QStringLiteral("text"));
    const QCommandLineOption noCrc(QStringLiteral("no-crc"),
                                   QStringLiteral("Frames carry no CRC: received frames are not "
                                                  "checked and answers have none."));
    const QCommandLineOption flood(
        QStringLiteral("flood"),
        QStringLiteral("Send N flood frames of 11 bytes. They start when the first frame "
                       "arrives from the program (it gets no other answer), or after "
                       "--flood-delay. Afterwards frames are answered as usual."),
        QStringLiteral("N"));
    const QCommandLineOption floodDelay(
        QStringLiteral("flood-delay"),
        QStringLiteral("Start the flood this many milliseconds after start, without waiting "
                       "for a frame."),
        QStringLiteral("ms"));
    const QCommandLineOption rate(
        QStringLiteral("rate"),
        QStringLiteral("Send at most this many bytes per second, as a serial line would "
                       "(1382400 bit/s is 138240 bytes/s at 10 bits a byte). Default: as fast "
                       "as the pty takes them."),
        QStringLiteral("bytes-per-second"));
    const QCommandLineOption packet(
        QStringLiteral("packet"),
        QStringLiteral("With --rate: send in packets of this many bytes as soon as that many are "
                       "due, ending wherever they end, as a USB serial adapter does (62)."),
        QStringLiteral("bytes"));
    // Works together with --packet: each departure, full packet or flush, restarts this interval.
    // At --rate 138240 --packet 62 a packet is due about every 0.45 ms, so a 16 ms flush comes
    // into play when packets have stopped leaving.
    const QCommandLineOption flush(
        QStringLiteral("flush-ms"),
        QStringLiteral("With --rate: send whatever is due every this many milliseconds, as a "
                       "USB serial adapter's latency timer does (16)."),
        QStringLiteral("ms"));
    const QCommandLineOption writeLog(
        QStringLiteral("write-log"),
        QStringLiteral("Append a line for every write to this file: the bytes written so far "
                       "and the wall-clock time in microseconds since the epoch."),
        QStringLiteral("file"));
    // An answer of four bytes or fewer goes out whole, since nothing would be left for the third
    // piece.
    const QCommandLineOption split(QStringLiteral("split"),
                                   QStringLiteral("Send each answer in three pieces, 30 ms "
                                                  "apart: two bytes, two bytes, the rest."));
    const QCommandLineOption stray(QStringLiteral("stray"),
                                   QStringLiteral("Send a stray byte EE after every N-th "
                                                  "answer."),
                                   QStringLiteral("N"));
    const QCommandLineOption badCrc(
        QStringLiteral("bad-crc"),
        QStringLiteral("Spoil the CRC of every N-th answer (both CRC bytes inverted), as a noisy "
                       "line would."),
        QStringLiteral("N"));
    // Drops a single frame, not one in every N. Frames with a wrong CRC are not counted, and the
    // dropped frame does not count as an answer: with --no-answer 2 --wrong 2 the wrong answer
    // goes to the third good frame.
    const QCommandLineOption noAnswer(
        QStringLiteral("no-answer"),
        QStringLiteral("Leave the N-th good frame received (counting from 1) unanswered, as a "
                       "device that missed it would."),
        QStringLiteral("N"));
    const QCommandLineOption latency(
        QStringLiteral("latency"),
        QStringLiteral("Answer each frame this many milliseconds after it was received, as a "
                       "slow device would. Frames received together (a grouped write) are each "
                       "answered this long after their own arrival, in order, not one after "
                       "another's wait. Default 0: at once."),
        QStringLiteral("ms"));
    const QCommandLineOption wrong(
        QStringLiteral("wrong"),
        QStringLiteral("Make every N-th answer (counting answers from 1) a wrong one: a good "
                       "frame with the exception payload uu ff^80 02 instead of the right "
                       "answer (a read 01 03 .. gets 01 83 02)."),
        QStringLiteral("N"));
    const QCommandLineOption talk(
        QStringLiteral("talk"),
        QStringLiteral("Send an unsolicited frame (like a flood frame) every this many "
                       "milliseconds, while answering as usual."),
        QStringLiteral("ms"));
    const QCommandLineOption timestamps(
        QStringLiteral("timestamps"),
        QStringLiteral("Write one line per frame received: the time it was read "
                       "(CLOCK_MONOTONIC, microseconds) and its hex text."),
        QStringLiteral("file"));
    const QCommandLineOption verbose(QStringLiteral("verbose"),
                                     QStringLiteral("Print every frame received on stderr."));
    const QCommandLineOption withParent(
        QStringLiteral("exit-with-parent"),
        QStringLiteral("End (removing the port) when the process that started it ends, even "
                       "if that one crashed: for tests and scripts."));
    // A new option must be listed here too, or the parser rejects it as unknown and isSet() finds
    // nothing.
    parser.addOptions({name, start, noCrc, flood, floodDelay, rate, packet, flush, writeLog, split,
                       stray, badCrc, noAnswer, latency, wrong, talk, timestamps, verbose,
                       withParent});
    // Does not return for an unknown option or a missing value: the parser prints its message and
    // exits the process itself. The false result is therefore left for values that parse but are
    // not acceptable.
    parser.process(app);

    // Letters after the digits, an empty value and a number too large for 64 bits all clear ok, so
    // "2k" is refused rather than read as 2. On failure *out is left untouched. Callers pass 1 as
    // min where 0 in the field means off, and 0 where zero is a real setting.
    auto number = [&parser](const QCommandLineOption &option, qint64 *out, qint64 min) {
        bool ok = false;
        const qint64 value = parser.value(option).toLongLong(&ok);
        if (!ok || value < min) {
            std::fprintf(stderr, "portolan-sim: --%s needs a whole number of at least %lld\n",
                         qPrintable(option.names().first()), static_cast<long long>(min));
            return false;
        }
        *out = value;
        return true;
    };

    if (parser.isSet(name)) {
        options->name = parser.value(name);
        // The name becomes the last part of the link's path, so a slash would lead out of the port
        // folder, and the leading-dot test also rules out "." and "..". An explicitly empty name
        // ends up here as well.
        if (options->name.isEmpty() || options->name.contains(QLatin1Char('/')) ||
            options->name.startsWith(QLatin1Char('.'))) {
            std::fprintf(stderr, "portolan-sim: --name must be a plain file name\n");
            return false;
        }
    }
    if (parser.isSet(start)) {
        const auto value = codec::parseStartBytes(parser.value(start).toLocal8Bit());
        if (!value) {
            std::fprintf(stderr, "portolan-sim: --start-bytes: write them like 0x5A,0xA5\n");
            return false;
        }
        // The low byte is the first on the line: the default 0xA55A stands for 5A A5.
        options->startBytes = *value;
    }
    // Must be set before the --bad-crc check below, which reads it.
    options->crc = !parser.isSet(noCrc);
    qint64 value = 0;
    if (parser.isSet(flood)) {
        if (!number(flood, &value, 1))
            return false;
        options->flood = value;
    }
    if (parser.isSet(floodDelay)) {
        if (!number(floodDelay, &value, 0))
            return false;
        // Zero starts the flood at once, while the untouched default of -1 makes it wait for the
        // first good frame. The cap of 1 << 30 ms, about 12 days, keeps the conversion to int from
        // overflowing.
        options->floodDelayMs = int(qMin<qint64>(value, 1 << 30));
    }
    if (parser.isSet(talk)) {
        if (!number(talk, &value, 1))
            return false;
        options->talkEveryMs = int(qMin<qint64>(value, 1 << 30));
    }
    if (parser.isSet(rate)) {
        if (!number(rate, &value, 1))
            return false;
        options->rate = value;
    }
    if (parser.isSet(packet)) {
        if (!number(packet, &value, 1))
            return false;
        options->packet = int(qMin<qint64>(value, 1 << 20));
    }
    if (parser.isSet(flush)) {
        if (!number(flush, &value, 1))
            return false;
        options->flushMs = int(qMin<qint64>(value, 1 << 20));
    }
    // Checked once all three are read, so their order on the command line does not matter. The
    // sender looks at packet and flush only while pacing to a rate; without one they would
    // silently do nothing.
    if ((options->packet > 0 || options->flushMs > 0) && options->rate <= 0) {
        std::fprintf(stderr, "portolan-sim: --packet and --flush-ms need a --rate\n");
        return false;
    }
    // Empty when the option is absent, which the simulator takes as no log.
    options->writeLog = parser.value(writeLog);
    options->split = parser.isSet(split);
    if (parser.isSet(stray)) {
        if (!number(stray, &value, 1))
            return false;
        // Used as a divisor of the answer count, so 3 puts a stray byte after answers 3, 6 and 9.
        // Zero is kept for off and is never divided by.
        options->strayEvery = int(qMin<qint64>(value, 1 << 30));
    }
    if (parser.isSet(badCrc)) {
        // Spoiling inverts the last two bytes of the frame; without a CRC those would be payload
        // or length bytes.
        if (!options->crc) {
            std::fprintf(stderr, "portolan-sim: --bad-crc needs frames with a CRC (no --no-crc)\n");
            return false;
        }
        if (!number(badCrc, &value, 1))
            return false;
        options->badCrcEvery = int(qMin<qint64>(value, 1 << 30));
    }
    if (parser.isSet(noAnswer)) {
        if (!number(noAnswer, &value, 1))
            return false;
        // Compared with a count that is raised before the test and so starts at 1; the default 0
        // therefore matches no frame.
        options->noAnswerTo = value;
    }
    if (parser.isSet(latency)) {
        if (!number(latency, &value, 0))
            return false;
        options->latencyMs = int(qMin<qint64>(value, 1 << 30));
    }
    if (parser.isSet(wrong)) {
        if (!number(wrong, &value, 1))
            return false;
        // Can fall on the same answer as --bad-crc: with --wrong 2 --bad-crc 3, answer 6 gets the
        // exception payload first, is framed, and then has its CRC inverted.
        options->wrongEvery = int(qMin<qint64>(value, 1 << 30));
    }
    options->timestamps = parser.value(timestamps);
    options->verbose = parser.isSet(verbose);
    options->exitWithParent = parser.isSet(withParent);
    return true;
}
