#include "files/messagerow.h"

#include "codec/framelayout.h"
#include "codec/hextext.h"

#include <QVector>

#include <algorithm>

namespace files {

namespace {

/// Characters of hex text per byte: two digits and a blank.
constexpr int kCharsPerByte = 3;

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

MessageCells cellsOfPieces(const QStringList &parts, bool crcEnabled)
{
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

} // namespace

std::array<int, 4> hexTextCuts(int frameSize, bool crcEnabled)
{
    const codec::FrameFields fields = codec::frameFields(frameSize, crcEnabled);
    return {kCharsPerByte * fields.length.from - 1, kCharsPerByte * fields.order.from - 1,
            kCharsPerByte * fields.data.from - 1, kCharsPerByte * fields.crc.from};
}

MessageCells messageCells(const QByteArray &frame, bool crcEnabled)
{
    const QString text = codec::hexBytes(frame);
    if (frame.size() < codec::kSmallestFieldedFrame)
        return messageCellsOfText(text, crcEnabled);
    const std::array<int, 4> cuts = hexTextCuts(frame.size(), crcEnabled);
    MessageCells cells;
    cells.header = text.left(cuts[0]);
    cells.length = text.mid(cuts[0], cuts[1] - cuts[0]);
    cells.order = text.mid(cuts[1], cuts[2] - cuts[1]);
    cells.data = text.mid(cuts[2], cuts[3] - cuts[2]);
    cells.hasCrc = crcEnabled;
    if (crcEnabled)
        cells.crc = text.mid(cuts[3]);
    return cells;
}

QStringList splitFrameText(const QString &text)
{
    // The places a frame's hex text is cut at, each counted in the text with the marks before
    // it: the text of the start bytes less its last blank, then the length and the order byte
    // each with the blank before it, then the last two bytes.
    QString cutText = text;
    QVector<int> cuts;
    insertCut(cutText, cuts, kCharsPerByte * codec::kLengthAt - 1);
    insertCut(cutText, cuts, kCharsPerByte * codec::kOrderAt - 1 + 1);
    insertCut(cutText, cuts, kCharsPerByte * codec::kDataAt - 1 + 2);
    insertCut(cutText, cuts, cutText.size() - kCharsPerByte * codec::kCrcSize);
    std::sort(cuts.begin(), cuts.end());

    QStringList parts;
    int start = 0;
    for (int cut : cuts) {
        parts.append(cutText.mid(start, cut - start));
        start = cut + 1;
    }
    parts.append(cutText.mid(start));
    return parts;
}

MessageCells messageCellsOfText(const QString &text, bool crcEnabled)
{
    return cellsOfPieces(splitFrameText(text), crcEnabled);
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
