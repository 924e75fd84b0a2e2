#include "files/commandfile.h"

#include "codec/hextext.h"

#include <QTextCodec>

namespace files {

namespace {

const QLatin1String kEmptyRowLine(",  ");

/// Inserts "/" at `position`, padding with blanks up to it when the text is shorter.
void insertSlashAt(QString &text, int position)
{
    if (text.size() < position)
        text.append(QString(position - text.size(), QLatin1Char(' ')));
    text.insert(position, QLatin1Char('/'));
}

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

QString decodeCommandFile(const QByteArray &bytes)
{
    if (QTextCodec *utf8 = QTextCodec::codecForName("UTF-8")) {
        QTextCodec::ConverterState state;
        const QString text = utf8->toUnicode(bytes.constData(), bytes.size(), &state);
        if (state.invalidChars == 0 && state.remainingChars == 0)
            return text;
    }
    // Decode the whole file in one go: a multi-byte character must never be split between
    // two calls.
    if (QTextCodec *gbk = QTextCodec::codecForName("GBK"))
        return gbk->toUnicode(bytes);
    return QString::fromLatin1(bytes);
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

QStringList commandRowFields(const CommandEntry &entry)
{
    QString command = entry.command;
    insertSlashAt(command, 2); // Order: two characters
    insertSlashAt(command, 7); // Addr: four characters
    QStringList parts = command.split(QLatin1Char('/'));
    parts[2] = spaceDataPairs(parts.at(2));
    parts.prepend(entry.name);
    return parts;
}

LoadedCommands loadCommandFile(const QByteArray &bytes)
{
    LoadedCommands loaded;
    const QStringList lines = splitCommandFileLines(decodeCommandFile(bytes));
    for (const QString &line : lines) {
        CommandEntry entry;
        if (parseCommandLine(line, &entry))
            loaded.rows.append(commandRowFields(entry));
        else
            loaded.hasInvalidLine = true;
    }
    return loaded;
}

} // namespace files
