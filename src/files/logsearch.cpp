/*
 * Tests one stored row against a filter or a byte pattern, and runs the pattern test over a range
 * of view rows. Nothing is kept between calls.
 */
#include "files/logsearch.h"

#include "codec/crccheck.h"

namespace files {

using Kind = MessageLogModel::Kind;

bool rowPasses(RowFilter filter, const MessageLogModel::StoredRow &row)
{
    switch (filter) {
    case RowFilter::All:
        return true;
    case RowFilter::Send:
        return row.kind == Kind::Send;
    case RowFilter::Receive:
        return row.kind == Kind::Receive;
    case RowFilter::Unframed:
        return row.kind == Kind::Unframed;
    case RowFilter::BadCrc:
        // Judged as the CRC cell is: a framed received row logged with the CRC on.
        return row.kind == Kind::Receive && row.crc && !row.textual &&
               codec::checkReceivedCrc(row.data, row.size).verdict == codec::CrcVerdict::Bad;
    case RowFilter::FailedReply:
        return row.reply == ReplyMark::Wrong || row.reply == ReplyMark::Missing;
    }
    return false;
}

bool rowMatches(const MessageLogModel::StoredRow &row, const BytePattern &pattern)
{
    if (row.kind == Kind::Empty)
        return false;
    if (row.textual) {
        // The size counts bytes and a QChar takes two, so 6 stored bytes give 3 characters.
        const QString text(reinterpret_cast<const QChar *>(row.data), row.size / 2);
        const QByteArray utf8 = text.toUtf8();
        return pattern.occursIn(utf8.constData(), utf8.size());
    }
    return pattern.occursIn(row.data, row.size);
}

void findMatches(const MessageLogModel &log, const BytePattern &pattern, int from, int to,
                 QVector<int> *matches)
{
    // An empty pattern selects no rows, whatever the row test would make of it.
    if (pattern.isEmpty())
        return;
    // One buffer serves the whole scan, so a row's data must be used before the next row is read.
    QByteArray scratch;
    for (int row = from; row < to; ++row) {
        // Rows are read by log row but reported by view row.
        if (rowMatches(log.storedRow(log.logRowOf(row), &scratch), pattern))
            matches->append(row);
    }
}

} // namespace files
