// A command file's lines: a row's cells and remarks as a line, a line read into a row's fields
// and remarks, and a whole file loaded, a line at a time.
#include "files/commandfile.h"

#include "codec/hextext.h"
#include "files/textload.h"

#include <QVarLengthArray>
#include <cstring>

namespace files {

namespace {

const QLatin1String kEmptyRowLine(",  ");

} // namespace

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
    const QString field = line.mid(comma + 1);
    entry->command = codec::stripCommandText(field);
    entry->remarks = commandRemarks(field);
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

/// Where the remarks of the command field in `chars` begin, the filter having ended its command
/// at `end` (before `size`): there, or before the marks that the filter drops ("!" to "*") and
/// that stand right before a non-ASCII character which ends it, as the quote of `"温度"`.
template <typename Char> int remarksStart(const Char *chars, int end)
{
    int start = end;
    if (unitOf(chars[end]) > 0x7F) {
        while (start > 0 && unitOf(chars[start - 1]) >= 0x21 && unitOf(chars[start - 1]) <= 0x2A)
            --start;
    }
    return start;
}

/// The remarks of the command field in `chars`, the filter having ended its command at `end`:
/// from remarksStart, without the blanks and line end after them. Null when there are none.
template <typename Char> QString remarksOf(const Char *chars, int size, int end)
{
    if (end >= size)
        return QString();
    const int start = remarksStart(chars, end);
    int stop = size;
    while (stop > start && QChar(unitOf(chars[stop - 1])).isSpace())
        --stop;
    return stop > start ? textOf(chars + start, stop - start) : QString();
}

/// Where the command filter ends the command of `chars`: at a "(" or a non-ASCII character, or
/// at `size`.
template <typename Char> int commandEnd(const Char *chars, int size)
{
    for (int i = 0; i < size; ++i) {
        if (take<Filter::Command>(unitOf(chars[i])) == Take::End)
            return i;
    }
    return size;
}

/// Whether `remarks`, written after a command, read back as remarks and not as more command: the
/// filter ends the command in them before it keeps any of their characters.
bool readsAsRemarks(const QString &remarks)
{
    for (const QChar c : remarks) {
        const Take t = take<Filter::Command>(c.unicode());
        if (t != Take::Drop)
            return t == Take::End;
    }
    return false;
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
/// is left. Returns where the filter ended the command (`size` when it read all of it).
template <Filter filter, typename Char>
int measureFields(const Char *chars, int size, QVarLengthArray<int, 8> *lengths)
{
    int position = 0; // characters of the command so far
    int field = 0;    // characters of the field so far
    int end = size;   // where the command ends
    for (int i = 0; i < size; ++i) {
        const ushort u = unitOf(chars[i]);
        const Take t = take<filter>(u);
        if (t == Take::End) {
            end = i;
            break;
        }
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
    return end;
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
/// `end`, when given, learns where the filter ended the command.
template <Filter filter, typename Char>
QStringList rowFields(const QString &name, const Char *chars, int size, int *end = nullptr)
{
    QVarLengthArray<int, 8> lengths;
    const int commandEnds = measureFields<filter>(chars, size, &lengths);
    if (end)
        *end = commandEnds;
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

/// Keeps the remarks of the row just read, noting an expected reply among them that does not
/// read. The rows before it that had none get null texts now, at once.
void keepRemarks(LoadedCommands *loaded, int lineNumber, QString remarks)
{
    const commandrow::ExpectRemark expect = commandrow::findExpectation(remarks);
    if (expect.found && !expect.valid)
        loaded->badExpectations.append({lineNumber, expect.error});
    loaded->remarks.resize(int(loaded->rows.size()) - 1);
    loaded->remarks.append(std::move(remarks));
}

/// Reads line `lineNumber` of a file as parseCommandLine and commandRowFields do, appending the
/// row's fields (and remarks) to `loaded`, or noting the line as invalid.
template <typename Char>
void readCommandLine(const Char *chars, int size, int lineNumber, LoadedCommands *loaded)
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
    const Char *field = chars + comma + 1;
    const int fieldSize = size - comma - 1;
    int end = fieldSize;
    loaded->rows.append(rowFields<Filter::Command>(textOf(chars, comma), field, fieldSize, &end));
    if (end < fieldSize) {
        QString remarks = remarksOf(field, fieldSize, end);
        if (!remarks.isEmpty())
            keepRemarks(loaded, lineNumber, std::move(remarks));
    }
}

} // namespace

QString commandLine(const QString &name, const QString &order, const QString &addr,
                    const QString &data, const QString &remarks)
{
    QString line =
        name + QLatin1Char(',') + order + QLatin1Char(' ') + addr + QLatin1Char(' ') + data;
    if (remarks.isEmpty())
        return line;
    line += QLatin1Char(' ');
    if (readsAsRemarks(remarks))
        line += remarks;
    else
        line += QLatin1Char('(') + remarks + QLatin1Char(')');
    return line;
}

QString commandRemarks(const QString &field)
{
    return remarksOf(field.constData(), int(field.size()),
                     commandEnd(field.constData(), int(field.size())));
}

QString ExpectationProblem::text() const
{
    return QStringLiteral("line %1: %2").arg(line).arg(reason);
}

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
    int lineNumber = 0;
    for (int start = file.offset; start < size;) {
        const auto *feed = static_cast<const char *>(std::memchr(data + start, '\n', size - start));
        const int stop = feed ? int(feed - data) : size;
        const char *line = data + start;
        const int length = stop - start;
        ++lineNumber;
        if (isAsciiBytes(line, length)) {
            readCommandLine(line, length, lineNumber, &loaded);
        } else {
            const QString text = decodeCommandLine(line, length, file.hint);
            readCommandLine(text.constData(), text.size(), lineNumber, &loaded);
        }
        start = stop + 1;
    }
    if (!loaded.remarks.isEmpty())
        loaded.remarks.resize(loaded.rows.size());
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

std::optional<commandrow::Expectation> CommandFileLoad::expectation(int i) const
{
    const commandrow::ExpectRemark found = commandrow::findExpectation(remarksOf(i));
    if (!found.valid)
        return std::nullopt;
    return found.expectation;
}

QString describeExpectationProblems(const QVector<ExpectationProblem> &problems)
{
    if (problems.isEmpty())
        return QString();
    if (problems.size() == 1) {
        return QStringLiteral("Expected reply on line %1 does not read: %2. The row is loaded "
                              "without it.")
            .arg(problems.first().line)
            .arg(problems.first().reason);
    }
    constexpr int kShown = 10;
    QString text = QStringLiteral("Expected replies on %1 lines do not read; their rows are loaded "
                                  "without them.")
                       .arg(problems.size());
    for (int i = 0; i < problems.size() && i < kShown; ++i)
        text += QLatin1Char('\n') + problems.at(i).text();
    if (problems.size() > kShown)
        text += QStringLiteral("\nand %1 more").arg(problems.size() - kShown);
    return text;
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
    load.expectationNotice = describeExpectationProblems(loaded.badExpectations);
    load.rows = std::move(loaded.rows);
    load.remarks = std::move(loaded.remarks);
    load.badExpectations = std::move(loaded.badExpectations);
    return load;
}

} // namespace files
