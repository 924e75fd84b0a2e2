// The six cells of a logged row as text: cut from its stored bytes when asked (by
// files/messagerow.h), or what the user typed there; and the check of a received frame's CRC
// with the tooltips that explain a bad or cut-off frame.
#include "files/messagelogmodel.h"

#include "codec/framelayout.h"
#include "codec/hextext.h"
#include "files/messagelogstore.h"
#include "files/messagerow.h"

namespace files {

QString MessageLogModel::loggedText(const LogRow &row) const
{
    const QByteArray bytes = m_store->bytes(row);
    if (row.textual)
        return QString(reinterpret_cast<const QChar *>(bytes.constData()), bytes.size() / 2);
    return codec::hexBytes(bytes);
}

MessageCells MessageLogModel::cellsOf(const LogRow &row) const
{
    if (row.textual)
        return messageCellsOfText(loggedText(row), row.crc);
    return messageCells(m_store->bytes(row), row.crc);
}

QString MessageLogModel::computedCell(const LogRow &row, int column) const
{
    const Kind k = row.kind;
    if (k == Kind::Empty)
        return QString();
    if (column == 0)
        return typeText(k);
    if (k == Kind::Unframed)
        return column == kDataColumn ? loggedText(row) : QString();
    if (column == kColumns - 1 && !row.crc)
        return QString(); // the CRC cell is not written with the CRC off
    const MessageCells cells = cellsOf(row);
    switch (column) {
    case 1:
        return cells.header;
    case 2:
        return cells.length;
    case 3:
        return cells.order;
    case 4:
        return cells.data;
    default:
        return cells.crc;
    }
}

bool MessageLogModel::hasEdit(int row, int column) const
{
    return !m_edits.isEmpty() && m_edits.contains(editKey(row, column));
}

QString MessageLogModel::cellText(int row, int column) const
{
    if (row < 0 || row >= m_rowCount || column < 0 || column >= kColumns)
        return QString();
    if (hasEdit(row, column))
        return m_edits.value(editKey(row, column));
    return computedCell(rowAt(row), column);
}

QStringList MessageLogModel::rowTexts(int row) const
{
    QStringList texts;
    texts.reserve(kColumns);
    const LogRow r = rowAt(row);
    const Kind k = r.kind;
    if (k == Kind::Send || k == Kind::Receive) {
        const MessageCells cells = cellsOf(r);
        texts << typeText(k) << cells.header << cells.length << cells.order << cells.data
              << (r.crc ? cells.crc : QString());
    } else {
        for (int column = 0; column < kColumns; ++column)
            texts << computedCell(r, column);
    }
    if (!m_edits.isEmpty() && row >= 0 && row < m_rowCount) {
        for (int column = 0; column < kColumns; ++column) {
            const auto edit = m_edits.constFind(editKey(row, column));
            if (edit != m_edits.constEnd())
                texts[column] = *edit;
        }
    }
    return texts;
}

codec::CrcCheck MessageLogModel::crcCheck(int row) const
{
    // Judged from the bytes as they came, when asked: a stream of thousands of frames a second
    // is judged only for the rows that are shown, saved or captured.
    const LogRow r = rowAt(row);
    if (r.kind != Kind::Receive || !r.crc || r.textual)
        return {};
    return codec::checkReceivedCrc(m_store->bytes(r));
}

QVariant MessageLogModel::crcToolTip(int row) const
{
    const codec::CrcCheck check = crcCheck(row);
    if (check.verdict != codec::CrcVerdict::Bad)
        return QVariant();
    const QString should =
        QStringLiteral("CRC should be %1").arg(QLatin1String(codec::crcCellDigits(check.expected)));
    // Bytes that trail the frame (a CR LF) end its row, so the CRC cell shows them: the tip
    // names the frame's own CRC bytes.
    const int trailing = rowAt(row).size - check.frameSize;
    if (trailing <= 0)
        return should;
    const QByteArray carried = codec::crcCellDigits(check.carried);
    return QStringLiteral("%1 (the frame's CRC bytes are %2 %3; %4 the frame)")
        .arg(should, QLatin1String(carried.left(2)), QLatin1String(carried.mid(2)),
             trailing == 1 ? QStringLiteral("1 byte trails")
                           : QStringLiteral("%1 bytes trail").arg(trailing));
}

QString MessageLogModel::incompleteText(int row) const
{
    // Complete frames are the only framed rows the receive side logs whole; a shorter one was
    // cut off by a long silence or the port's close.
    const LogRow r = rowAt(row);
    if (r.kind != Kind::Receive || r.textual || r.size < codec::kLengthAt)
        return QString();
    if (r.size == codec::kLengthAt)
        return QStringLiteral("incomplete: %1 bytes, no length byte").arg(r.size);
    const QByteArray bytes = m_store->bytes(r);
    const int announced = codec::frameSize(quint8(bytes.at(codec::kLengthAt)));
    if (r.size >= announced)
        return QString();
    return QStringLiteral("incomplete: %1 of %2 bytes").arg(r.size).arg(announced);
}

bool MessageLogModel::isEdited(int row) const
{
    if (m_edits.isEmpty())
        return false;
    for (int column = 0; column < kColumns; ++column) {
        if (m_edits.contains(editKey(row, column)))
            return true;
    }
    return false;
}

} // namespace files
