// The log's rows as its tools read them: the stored bytes of a row, what it logged as text, and
// the Time and Text columns the user may add to the six.
#include "files/messagelogmodel.h"

#include "codec/framelayout.h"
#include "files/messagelogstore.h"

namespace files {

// The data pointer is null for a row without bytes. Otherwise it may lie in `scratch`, so the
// caller keeps that buffer alive and unchanged while using the result.
MessageLogModel::StoredRow MessageLogModel::storedRow(int row, QByteArray *scratch) const
{
    const LogRow r = rowAt(row);
    StoredRow stored;
    stored.kind = r.kind;
    stored.crc = r.crc;
    stored.textual = r.textual;
    stored.size = r.size;
    stored.timeUs = r.timeUs;
    stored.data = r.size > 0 ? m_store->bytesAt(r, scratch) : nullptr;
    stored.reply = replyMark(row);
    return stored;
}

// Reads the store alone: what the user typed over a cell does not show here.
QString MessageLogModel::loggedText(int row) const
{
    if (row < 0 || row >= m_rowCount)
        return QString();
    const LogRow r = rowAt(row);
    return r.kind == Kind::Empty ? QString() : loggedText(r);
}

void MessageLogModel::setViewColumns(bool on)
{
    if (on == m_viewColumns)
        return;
    if (on) {
        // Both bounds are inclusive. The flag changes between the begin and end calls, as Qt
        // requires of a model whose columns change.
        beginInsertColumns(QModelIndex(), kColumns, kTextColumn);
        m_viewColumns = true;
        endInsertColumns();
    } else {
        beginRemoveColumns(QModelIndex(), kColumns, kTextColumn);
        m_viewColumns = false;
        endRemoveColumns();
    }
}

QString MessageLogModel::timeCellText(int row, int previousRow) const
{
    const qint64 time = timeUs(row);
    if (time == 0)
        return QString();
    QString text = timeOfDayText(time);
    // Zero stands for no time, so a missing or unstamped previous row leaves the gap out.
    const qint64 before = previousRow >= 0 ? timeUs(previousRow) : 0;
    if (before != 0) {
        const qint64 gap = time - before;
        // The sign is written apart from the number, since whole seconds of 0 would lose it: a gap
        // of -2500 us gives " -0.002500".
        text += QStringLiteral(" %1%2.%3")
                    .arg(gap < 0 ? QLatin1Char('-') : QLatin1Char('+'))
                    .arg(qAbs(gap) / 1000000)
                    .arg(qAbs(gap) % 1000000, 6, 10, QLatin1Char('0'));
    }
    return text;
}

QString MessageLogModel::textCellText(int row) const
{
    QByteArray scratch;
    const StoredRow r = storedRow(row, &scratch);
    if (r.kind == Kind::Empty)
        return QString();
    // A row logged as text goes through cellText(), so an edit of its data cell shows; the other
    // rows are read from their stored bytes.
    if (r.textual)
        return cellText(row, kDataColumn);
    int from = 0;
    int size = r.size;
    if (r.kind != Kind::Unframed && r.size >= codec::kSmallestFieldedFrame) {
        const codec::ByteRange data = codec::frameFields(r.size, r.crc).data;
        from = data.from;
        size = data.size;
    } else if (r.kind != Kind::Unframed) {
        // A frame too short to be cut into fields shows what follows the data offset. The qMin
        // keeps the size from going negative, so a still shorter one gives an empty text.
        from = qMin(r.size, codec::kDataAt);
        size = r.size - from;
    }
    // Starts as all dots, then printable ASCII replaces its own place: bytes 41 0D 42 give "A.B".
    QString text(size, QLatin1Char('.'));
    for (int i = 0; i < size; ++i) {
        const auto byte = quint8(r.data[from + i]);
        if (byte >= 0x20 && byte < 0x7F)
            text[i] = QLatin1Char(char(byte));
    }
    return text;
}

QVariant MessageLogModel::viewColumnData(int viewRow, int row, int column, int role) const
{
    if (role == Qt::TextAlignmentRole)
        return int(Qt::AlignCenter);
    if (role != Qt::DisplayRole)
        return QVariant();
    // The gap is taken from the row above in the view, which need not be the previous log row; the
    // first view row has none.
    if (column == kTimeColumn)
        return timeCellText(row, viewRow > 0 ? logRowOf(viewRow - 1) : -1);
    if (column == kTextColumn)
        return textCellText(row);
    return QVariant();
}

} // namespace files
