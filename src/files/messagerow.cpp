#include "files/messagerow.h"

#include <QVector>

#include <algorithm>

namespace files {

namespace {

/// Inserts a cut mark at `position` of `text` (padding with blanks when the position lies past
/// the end) and keeps the positions of the earlier marks in step. The marks are kept as
/// positions rather than as "/" characters so that the text itself can never add a cut.
void insertCut(QString &text, QVector<int> &cuts, int position)
{
    if (text.size() < position)
        text.append(QString(position - text.size(), QLatin1Char(' ')));
    text.insert(position, QLatin1Char('/'));
    for (int &cut : cuts) {
        if (cut >= position)
            ++cut;
    }
    cuts.append(position);
}

} // namespace

QStringList splitFrameText(const QString &hexText)
{
    QString text = hexText;
    QVector<int> cuts;
    insertCut(text, cuts, 5);  // after the two start bytes
    insertCut(text, cuts, 9);  // after the length byte
    insertCut(text, cuts, 13); // after the order byte
    // before the CRC: the last two bytes, counted in the text with its first three cuts
    insertCut(text, cuts, text.size() - 6);
    std::sort(cuts.begin(), cuts.end());

    QStringList parts;
    int start = 0;
    for (int cut : cuts) {
        parts.append(text.mid(start, cut - start));
        start = cut + 1;
    }
    parts.append(text.mid(start));
    return parts;
}

MessageCells messageCells(const QString &hexText, bool crcEnabled)
{
    const QStringList parts = splitFrameText(hexText);
    MessageCells cells;
    cells.header = parts.at(0);
    cells.length = parts.at(1);
    cells.order = parts.at(2);
    cells.hasCrc = crcEnabled;
    if (crcEnabled) {
        cells.data = parts.at(3);
        cells.crc = parts.at(4);
    } else {
        cells.data = parts.at(3) + parts.at(4);
    }
    return cells;
}

QString withoutLineFeeds(const QString &text)
{
    QString result = text;
    result.remove(QLatin1Char('\n'));
    return result;
}

QString messageLogLine(const QStringList &cellTexts)
{
    QStringList cells = cellTexts;
    while (cells.size() < 6)
        cells.append(QString());
    return cells.join(QLatin1Char(' '));
}

} // namespace files
