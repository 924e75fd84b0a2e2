// Fuzzes the command-file loader: any bytes in, rows out. Besides not crashing, every valid line
// must give a row whose command text (Order, Addr and Data joined) encodes to the same frame as
// the filtered command of the line, or neither gives a frame, whenever the command holds no "/"
// (which cuts the fields) and is not a delay ("++"). Such a row, written back as a line and read
// again, must give the same fields.

#include "codec/framecodec.h"
#include "files/commandfile.h"

#include <QByteArray>
#include <QString>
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

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), int(size));
    const files::LoadedCommands loaded = files::loadCommandFile(bytes);

    // Walk the same lines again to know which row came from which line.
    const QStringList lines = files::splitCommandFileLines(files::decodeCommandFile(bytes));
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
