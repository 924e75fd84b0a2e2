#include "files/logcopy.h"

#include "files/messagelogmodel.h"

namespace files {

QString copiedLines(const MessageLogModel &log, const QVector<int> &rows)
{
    QString text;
    // A saved-log line is short: about 40 characters for a frame of ten bytes.
    text.reserve(rows.size() * 48);
    for (const int row : rows) {
        text += log.logLine(row);
        text += QLatin1Char('\n');
    }
    return text;
}

QString copiedBytes(const MessageLogModel &log, const QVector<int> &rows)
{
    QString text;
    text.reserve(rows.size() * 32);
    for (const int row : rows) {
        QString bytes = log.loggedText(row);
        if (bytes.endsWith(QLatin1Char(' ')))
            bytes.chop(1);
        text += bytes;
        text += QLatin1Char('\n');
    }
    return text;
}

} // namespace files
