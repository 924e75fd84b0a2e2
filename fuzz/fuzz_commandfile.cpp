// Fuzzes the command-file loader: any bytes in, rows out. Besides not crashing, every valid line
// must give a row whose command text (Order, Addr and Data joined) encodes to the same frame as
// the filtered command of the line, or neither gives a frame, whenever the command holds no "/"
// (which cuts the fields) and is not a delay ("++"). Such a row, written back as a line and read
// again, must give the same fields. Decoding, line by line, keeps the lines where they are,
// reads each line as UTF-8 or as GBK, and never makes a line vanish.

#include "codec/framecodec.h"
#include "files/commandfile.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QTextCodec>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

void check(bool ok, const char *what)
{
    if (!ok) {
        std::fprintf(stderr, "invariant violated: %s\n", what);
        std::abort();
    }
}

/// `bytes` decoded as UTF-8, or a null string where they are not valid UTF-8.
QString utf8IfValid(const QByteArray &bytes)
{
    QTextCodec::ConverterState state(QTextCodec::IgnoreHeader);
    const QString text =
        QTextCodec::codecForName("UTF-8")->toUnicode(bytes.constData(), bytes.size(), &state);
    return state.invalidChars == 0 && state.remainingChars == 0 ? text : QString();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), int(size));
    const files::LoadedCommands loaded = files::loadCommandFile(bytes);

    // Walk the same lines again to know which row came from which line.
    const QStringList lines = files::splitCommandFileLines(files::decodeCommandFile(bytes));

    // The lines of the bytes, cut at line feeds as the decoded text is, after a byte-order mark.
    const QByteArray body = bytes.startsWith("\xEF\xBB\xBF") ? bytes.mid(3) : bytes;
    QList<QByteArray> byteLines = body.split('\n');
    if (byteLines.last().isEmpty())
        byteLines.removeLast();
    check(byteLines.size() == lines.size(), "decoding moved a line end");
    QTextCodec *gbk = QTextCodec::codecForName("GBK");
    for (int i = 0; i < lines.size(); ++i) {
        // The GBK codec drops a lead byte cut off at the end; the decoder marks it instead.
        const QString asGbk = gbk ? gbk->toUnicode(byteLines.at(i)) : QString();
        const QString asUtf8 = utf8IfValid(byteLines.at(i));
        const QString &line = lines.at(i);
        check(line == asUtf8 || line == asGbk ||
                  line == asGbk + QChar(QChar::ReplacementCharacter) ||
                  (!gbk && line == QString::fromLatin1(byteLines.at(i))),
              "a line reads as neither UTF-8 nor GBK");
        check(line.isEmpty() == byteLines.at(i).isEmpty(), "a line vanished");
    }

    int row = 0;
    bool invalid = false;
    for (const QString &line : lines) {
        files::CommandEntry entry;
        if (!files::parseCommandLine(line, &entry)) {
            invalid = true;
            continue;
        }
        check(row < loaded.rows.size(), "a valid line gave no row");
        const QStringList &fields = loaded.rows.at(row++);
        check(fields.size() >= 4, "a row has fewer than four fields");
        check(fields.at(0) == entry.name, "the name changed");

        const QString &command = entry.command;
        if (command.contains(QLatin1Char('/')) || command.startsWith(QLatin1String("++")))
            continue;
        check(fields.size() == 4, "fields beyond Data without a slash");
        const QString joined = fields.at(1) + fields.at(2) + fields.at(3);
        check(QString(joined).remove(QLatin1Char(' ')) == command,
              "the cells do not hold the command");

        // The filtered command is plain ASCII (U+002B..U+007F), so Latin-1 is its 8-bit form.
        const codec::EncodeResult fromLine = codec::encodeCommand(command.toLatin1(), 0xA55A, true);
        const codec::EncodeResult fromRow = codec::encodeCommand(joined.toLatin1(), 0xA55A, true);
        check(fromLine.ok() == fromRow.ok(), "one of line and row gives a frame, the other not");
        if (fromLine.ok())
            check(fromLine.frame == fromRow.frame, "line and row give different frames");

        // Saved again and read back, the row is the same.
        files::CommandEntry again;
        const QString saved =
            files::commandLine(QStringLiteral("n"), fields.at(1), fields.at(2), fields.at(3));
        check(files::parseCommandLine(saved, &again), "a saved row reads as invalid");
        const QStringList reread = files::commandRowFields(again);
        check(reread.mid(1) == fields.mid(1), "a saved row reads back differently");
    }
    check(row == loaded.rows.size(), "more rows than valid lines");
    check(invalid == loaded.hasInvalidLine, "invalid-line flag");
    return 0;
}
