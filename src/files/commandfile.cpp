// A command file's lines: a row's cells as a line, a line read into a row's fields, and a whole
// file loaded, a line at a time.
#include "files/commandfile.h"

#include "codec/hextext.h"
#include "files/textload.h"

#include <QVarLengthArray>
#include <cstring>

namespace files {

namespace {

const QLatin1String kEmptyRowLine(",  ");

} // namespace

QString commandLine(const QString &name, const QString &order, const QString &addr,
                    const QString &data)
{
    return name + QLatin1Char(',') + order + QLatin1Char(' ') + addr + QLatin1Char(' ') + data;
}

bool isEmptyCommandLine(const QString &line)
{
    return line == kEmptyRowLine;
}

QStringList splitCommandFileLines(const QString &text)
{
    QStringList lines = text.split(QLatin1Char('\n'));
    // The piece after the final line feed is empty when the file ends with a line end.
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

bool parseCommandLine(const QString &line, CommandEntry *entry)
{
    const int comma = line.indexOf(QLatin1Char(','));
    if (comma < 0 || line.indexOf(QLatin1Char(','), comma + 1) >= 0)
        return false;
    entry->name = line.left(comma);
    entry->command = codec::stripCommandText(line.mid(comma + 1));
    return true;
}

QString spaceDataPairs(const QString &data)
{
    // A blank goes before each character that has an even, non-zero number of characters from
    // it to the end. Written in one pass: a Data text may be a megabyte long.
    const int length = data.size();
    QString spaced(length + qMax(0, (length - 1) / 2), Qt::Uninitialized);
    QChar *out = spaced.data();
    const QChar *in = data.constData();
    for (int i = 0; i < length; ++i) {
        if (i > 0 && (length - i) % 2 == 0)
            *out++ = QLatin1Char(' ');
        *out++ = in[i];
    }
    return spaced;
}

namespace {

// A command line may be megabytes long, and each fresh copy of it costs more than the work done
// on it: its fields are made straight from its characters (the file's bytes when it is ASCII,
// else the decoded line), each written once at its final size.

ushort unitOf(char c)
{
    return quint8(c);
}

ushort unitOf(QChar c)
{
    return c.unicode();
}

QString textOf(const char *chars, int size)
{
    return QString::fromLatin1(chars, size);
}

QString textOf(const QChar *chars, int size)
{
    return QString(chars, size);
}

enum class Filter {
    None,    ///< every character is part of the command
    Command, ///< the command filter: blanks and controls dropped, cut at "(" or non-ASCII
};

enum class Take { Keep, Drop, End };

/// What the command filter does with `u`: as codec::stripCommandText, a remark or non-ASCII
/// text ends the command, and blanks, controls and the marks up to '*' are dropped.
template <Filter filter> Take take(ushort u)
{
    if (filter == Filter::None)
        return Take::Keep;
    if (u > 0x7F || u == '(')
        return Take::End;
    return u <= 0x2A ? Take::Drop : Take::Keep;
}

/// The fields of a command end after its second and its sixth character (Order, then Addr), at
/// its end when it is shorter, and at each "/" it holds: commandRowFields puts a "/" at those two
/// places and cuts at every "/".
bool fieldEndsBefore(int position)
{
    return position == 2 || position == 6;
}

constexpr int kDataField = 2; // the field whose pairs are spaced

/// The lengths of the fields of the command in `chars` (see commandRowFields); with
/// Filter::Command the characters pass the command filter first, and the positions count what
/// is left.
template <Filter filter, typename Char>
void measureFields(const Char *chars, int size, QVarLengthArray<int, 8> *lengths)
{
    int position = 0; // characters of the command so far
    int field = 0;    // characters of the field so far
    for (int i = 0; i < size; ++i) {
        const ushort u = unitOf(chars[i]);
        const Take t = take<filter>(u);
        if (t == Take::End)
            break;
        if (t == Take::Drop)
            continue;
        if (fieldEndsBefore(position)) {
            lengths->append(field);
            field = 0;
        }
        ++position;
        if (u == '/') {
            lengths->append(field);
            field = 0;
        } else {
            ++field;
        }
    }
    lengths->append(field);
    // A shorter command gives shorter or empty fields, not fields padded with blanks: the blanks
    // would be saved with the row, and "++  500" would come back as "++  500 ".
    if (position <= 2)
        lengths->append(0);
    if (position <= 6)
        lengths->append(0);
}

/// Writes the fields of the command in `chars` to `fields` from `first` on, made at the lengths
/// that measureFields gave: the same walk, with a blank before every second character of Data
/// counted from its end.
template <Filter filter, typename Char>
void writeFields(const Char *chars, int size, const QVarLengthArray<int, 8> &lengths,
                 QStringList *fields, int first)
{
    // Where the field's next character goes. An empty field gets nothing written, and stays the
    // shared empty string.
    const auto start = [&](int field) {
        return lengths.at(field) > 0 ? (*fields)[first + field].data() : nullptr;
    };
    const int dataLength = lengths.at(kDataField);
    int dataLeft = dataLength; // characters of Data still to come, blanks not counted
    int position = 0;
    int field = 0;
    QChar *next = start(0);
    for (int i = 0; i < size; ++i) {
        const ushort u = unitOf(chars[i]);
        const Take t = take<filter>(u);
        if (t == Take::End)
            break;
        if (t == Take::Drop)
            continue;
        if (fieldEndsBefore(position))
            next = start(++field);
        ++position;
        if (u == '/') {
            next = start(++field);
            continue;
        }
        if (field == kDataField) {
            // As spaceDataPairs: a blank before each character but the first that has an even
            // number of characters from it to the end.
            if (dataLeft % 2 == 0 && dataLeft != dataLength)
                *next++ = QLatin1Char(' ');
            --dataLeft;
        }
        *next++ = QChar(u);
    }
}

/// The fields of a row: `name`, then the fields of the command in `chars` (see
/// commandRowFields), each made at its final size: one pass measures them, the next writes them.
template <Filter filter, typename Char>
QStringList rowFields(const QString &name, const Char *chars, int size)
{
    QVarLengthArray<int, 8> lengths;
    measureFields<filter>(chars, size, &lengths);
    QStringList fields;
    fields.reserve(1 + lengths.size());
    fields.append(name);
    for (int i = 0; i < lengths.size(); ++i) {
        const int length = lengths.at(i);
        const int blanks = i == kDataField ? qMax(0, (length - 1) / 2) : 0;
        fields.append(QString(length + blanks, Qt::Uninitialized));
    }
    writeFields<filter>(chars, size, lengths, &fields, 1);
    return fields;
}

/// Reads one line of a file as parseCommandLine and commandRowFields do, appending the row's
/// fields to `loaded`, or noting the line as invalid.
template <typename Char> void readCommandLine(const Char *chars, int size, LoadedCommands *loaded)
{
    int comma = -1;
    for (int i = 0; i < size; ++i) {
        if (unitOf(chars[i]) != ',')
            continue;
        if (comma >= 0) {
            loaded->hasInvalidLine = true; // a second comma
            return;
        }
        comma = i;
    }
    if (comma < 0) {
        loaded->hasInvalidLine = true;
        return;
    }
    loaded->rows.append(
        rowFields<Filter::Command>(textOf(chars, comma), chars + comma + 1, size - comma - 1));
}

} // namespace

QStringList commandRowFields(const CommandEntry &entry)
{
    return rowFields<Filter::None>(entry.name, entry.command.constData(), entry.command.size());
}

LoadedCommands loadCommandFile(const QByteArray &bytes)
{
    // As decodeCommandFile, splitCommandFileLines and parseCommandLine in a row, a line at a
    // time: an ASCII line is read from the bytes themselves, any other one decoded first.
    LoadedCommands loaded;
    const CommandFileStart file = commandFileStart(bytes);
    const char *data = bytes.constData();
    const int size = bytes.size();
    // Text after the last line feed is a line only when it is not empty.
    for (int start = file.offset; start < size;) {
        const auto *feed = static_cast<const char *>(std::memchr(data + start, '\n', size - start));
        const int stop = feed ? int(feed - data) : size;
        const char *line = data + start;
        const int length = stop - start;
        if (isAsciiBytes(line, length)) {
            readCommandLine(line, length, &loaded);
        } else {
            const QString text = decodeCommandLine(line, length, file.hint);
            readCommandLine(text.constData(), text.size(), &loaded);
        }
        start = stop + 1;
    }
    return loaded;
}

commandrow::RowCells CommandFileLoad::rowCells(int i) const
{
    return commandrow::rowFromFields(rows.at(i));
}

QString CommandFileLoad::commandText(int i) const
{
    const commandrow::RowCells cells = rowCells(i);
    return cells.order + cells.addr + cells.data;
}

CommandFileLoad readCommandFile(const QString &fileName)
{
    CommandFileLoad load;
    const QString tooLarge =
        QStringLiteral("Command file too large! At most %1 commands and %2 MB.")
            .arg(kMaxCommandRows)
            .arg(kMaxCommandFileBytes / (qint64{1024} * 1024));
    // Only a regular file is read: a FIFO or a device would block the reader, and its bytes are
    // no command file.
    const FileBytes file = readRegularFile(fileName, kMaxCommandFileBytes);
    if (file.status == ReadStatus::Failed) {
        load.error = QStringLiteral("Read fail,please check the path!");
        return load;
    }
    if (file.status == ReadStatus::TooLarge) {
        load.error = tooLarge;
        return load;
    }
    LoadedCommands loaded = loadCommandFile(file.bytes);
    if (loaded.rows.size() > kMaxCommandRows) {
        load.error = tooLarge;
        return load;
    }
    if (loaded.hasInvalidLine)
        load.notice = QStringLiteral("Input Register:Invalid format!");
    load.rows = std::move(loaded.rows);
    return load;
}

} // namespace files
