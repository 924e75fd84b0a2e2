/*
 * Turns message log rows into CSV text or pcapng blocks and writes them to a device in slices.
 * Each step() call resumes at m_done, puts the format's head before the first row, and collects
 * output in m_buffer. CSV rows with a plain timed frame are formatted straight from the stored
 * bytes; the others go through the slower csvLine(), so a change to the column layout must be made
 * in both paths.
 */
#include "files/logexport.h"

#include "codec/crccheck.h"
#include "codec/framelayout.h"

#include <QIODevice>

namespace files {

const char kCsvHeader[] = "time,type,header,length,order,data,crc,crc_check,reply\r\n";

namespace {

using Kind = MessageLogModel::Kind;

/// A CSV field: quoted when it holds a comma, a quote or a line end.
void appendField(QByteArray &out, const QString &text)
{
    // Quotes inside a quoted field are doubled: a"b becomes "a""b".
    const QByteArray utf8 = text.trimmed().toUtf8();
    if (utf8.contains(',') || utf8.contains('"') || utf8.contains('\n') || utf8.contains('\r')) {
        out += '"';
        for (const char c : utf8) {
            if (c == '"')
                out += '"';
            out += c;
        }
        out += '"';
    } else {
        out += utf8;
    }
}

// Writes the low byte first whatever the host's byte order; the pcapng blocks rely on this.
void append32(QByteArray &out, quint32 value)
{
    const char bytes[4] = {char(value), char(value >> 8), char(value >> 16), char(value >> 24)};
    out.append(bytes, 4);
}

void append16(QByteArray &out, quint16 value)
{
    const char bytes[2] = {char(value), char(value >> 8)};
    out.append(bytes, 2);
}

} // namespace

// An empty row list means the whole log, counted here, so rows logged later don't extend the
// export. m_total reads m_rows because the parameter has already been moved from, which needs
// m_rows declared before m_total.
LogExport::LogExport(const MessageLogModel &log, ExportFormat format, QVector<int> rows)
    : m_log(log), m_format(format), m_rows(std::move(rows)),
      m_total(m_rows.isEmpty() ? log.loggedRows() : m_rows.size())
{}

QByteArray LogExport::csvLine(const MessageLogModel &log, int row)
{
    QByteArray line;
    const qint64 time = log.timeUs(row);
    // A row without a time keeps its column, left empty.
    if (time != 0)
        line += MessageLogModel::isoTimeText(time).toLatin1();
    const QStringList cells = log.rowTexts(row);
    for (const QString &cell : cells) {
        line += ',';
        appendField(line, cell);
    }
    line += ',';
    switch (log.crcCheck(row).verdict) {
    case codec::CrcVerdict::Good:
        line += "good";
        break;
    case codec::CrcVerdict::Bad:
        line += "bad";
        break;
    case codec::CrcVerdict::NotJudged:
        break;
    }
    line += ',';
    line += MessageLogModel::replyWord(log.replyMark(row));
    line += "\r\n";
    return line;
}

// Joins a cached prefix and offset with six freshly made digits. The time must not be negative, or
// the remainders would not give digits.
void LogExport::appendTime(QByteArray &out, qint64 timeUs)
{
    // The local date, time and offset change once a second; rows come thousands a second.
    const qint64 second = timeUs / 1000000;
    if (second != m_second) {
        const QString text = MessageLogModel::isoTimeText(second * 1000000);
        m_timePrefix = text.left(20).toLatin1(); // "2026-01-01T01:00:00."
        m_timeOffset = text.mid(26).toLatin1();  // "+01:00"
        m_second = second;
    }
    out += m_timePrefix;
    char digits[6];
    qint64 micro = timeUs % 1000000;
    // Filled from the right so leading zeros stay: 42 microseconds give "000042".
    for (int i = 5; i >= 0; --i, micro /= 10)
        digits[i] = char('0' + micro % 10);
    out.append(digits, 6);
    out += m_timeOffset;
}

void LogExport::appendCsvLine(QByteArray &out, int row)
{
    const MessageLogModel::StoredRow r = m_log.storedRow(row, &m_scratch);
    const bool framed = (r.kind == Kind::Send || r.kind == Kind::Receive) && !r.textual &&
                        r.size >= codec::kSmallestFieldedFrame && r.timeUs > 0;
    // Text rows, frames too short to have fields, rows without a time and edited rows take the
    // general path, which works from the cell texts.
    if (!framed || m_log.isEdited(row)) {
        out += csvLine(m_log, row);
        return;
    }
    appendTime(out, r.timeUs);
    out += r.kind == Kind::Send ? ",Send," : ",Receive,";
    static const char digits[] = "0123456789ABCDEF";
    // Writes bytes as "5A A5" and then the comma that ends the field. An empty range still writes
    // its comma, which keeps the columns aligned.
    const auto hexField = [&](const codec::ByteRange &range) {
        for (int i = range.from; i < range.end(); ++i) {
            const auto b = quint8(r.data[i]);
            if (i > range.from)
                out += ' ';
            out += digits[b >> 4];
            out += digits[b & 15];
        }
        out += ',';
    };
    const codec::FrameFields fields = codec::frameFields(r.size, r.crc);
    hexField(fields.header);
    hexField(fields.length);
    hexField(fields.order);
    hexField(fields.data);
    hexField(fields.crc);
    // Only received frames logged with a CRC are judged; for others the column stays empty.
    if (r.kind == Kind::Receive && r.crc) {
        const codec::CrcVerdict verdict = codec::checkReceivedCrc(r.data, r.size).verdict;
        if (verdict == codec::CrcVerdict::Good)
            out += "good";
        else if (verdict == codec::CrcVerdict::Bad)
            out += "bad";
    }
    out += ',';
    out += MessageLogModel::replyWord(r.reply);
    out += "\r\n";
}

void LogExport::appendPcapngHead(QByteArray &out) const
{
    // Section Header Block: byte-order magic, version 1.0, section length unknown.
    append32(out, 0x0A0D0D0A);
    append32(out, 28);
    // Goes out as 4D 3C 2B 1A, from which a reader learns that the file is little-endian.
    append32(out, 0x1A2B3C4D);
    append16(out, 1);
    append16(out, 0);
    append32(out, 0xFFFFFFFF);
    append32(out, 0xFFFFFFFF);
    append32(out, 28);
    // Interface Description Block: the user link type, no snapshot limit; time stamps in
    // microseconds (the format's default).
    append32(out, 1);
    append32(out, 20);
    append16(out, kPcapngLinkType);
    append16(out, 0);
    append32(out, 0);
    append32(out, 20);
}

void LogExport::appendPacket(QByteArray &out, int row)
{
    const MessageLogModel::StoredRow r = m_log.storedRow(row, &m_scratch);
    QByteArray text;
    const char *data = r.data;
    int size = r.size;
    // A textual row holds UTF-16 units, so its byte size is halved to count characters; the packet
    // carries them as UTF-8.
    if (r.textual) {
        text = QString(reinterpret_cast<const QChar *>(r.data), r.size / 2).toUtf8();
        data = text.constData();
        size = text.size();
    }
    // Packet data is padded to a multiple of four: 10 bytes take 12, and 8 stay 8. The block
    // length is then 32 + 12 + 12 = 56: 28 bytes of fixed fields, the data, 12 of options, and the
    // closing length.
    const int padded = (size + 3) & ~3;
    // Enhanced Packet Block with one option, its flags: inbound (1) or outbound (2).
    const quint32 length = 32 + quint32(padded) + 12;
    append32(out, 6);
    append32(out, length);
    append32(out, 0); // the interface
    const auto time = quint64(r.timeUs);
    // The time stamp is split into two halves, high half first, though each half is itself
    // little-endian.
    append32(out, quint32(time >> 32));
    append32(out, quint32(time));
    // Captured and original length, both without the padding.
    append32(out, quint32(size));
    append32(out, quint32(size));
    if (size > 0)
        out.append(data, size);
    out.append(padded - size, '\0');
    append16(out, 2); // epb_flags
    append16(out, 4);
    append32(out, r.kind == Kind::Send ? 2 : r.kind == Kind::Empty ? 0 : 1);
    append32(out, 0); // end of options
    append32(out, length);
}

// Exports up to maxRows further rows; a short write counts as failure. After false the export
// can't be resumed, since the next call clears the buffer with its unwritten rows.
bool LogExport::step(QIODevice *device, int maxRows)
{
    m_buffer.clear();
    if (!m_headWritten) {
        if (m_format == ExportFormat::Csv)
            m_buffer += kCsvHeader;
        else
            appendPcapngHead(m_buffer);
        m_headWritten = true;
    }
    // Summed in 64 bits so that a large maxRows can't overflow.
    const int end = int(qMin<qint64>(m_total, qint64(m_done) + maxRows));
    constexpr int kFlushAt = 1 << 20;
    for (; m_done < end; ++m_done) {
        const int row = logRow(m_done);
        if (m_format == ExportFormat::Csv)
            appendCsvLine(m_buffer, row);
        else
            appendPacket(m_buffer, row);
        // Flushing at 1 MiB bounds the buffer by size, however many rows one call covers.
        if (m_buffer.size() >= kFlushAt) {
            if (device->write(m_buffer) != m_buffer.size())
                return false;
            m_buffer.clear();
        }
    }
    return m_buffer.isEmpty() || device->write(m_buffer) == m_buffer.size();
}

} // namespace files
