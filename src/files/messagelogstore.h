#pragma once

// How the message log keeps its rows: each row is a short record in a byte stream, followed by
// the frame's own bytes, and the stream lies in fixed chunks, so growing never copies what is
// stored. A record is a flag byte (kind, CRC on, text, CRC verdict, how the time is written),
// the time as a step from the row before (none when rows share a stamp, as a burst logged at
// once does), and the size in one byte for the usual short frame. Every 64th row is indexed (where
// its record begins and the time before it), so reading any row decodes at most 64 records.
// Shared by the log's model, its saving and its tests; nothing else sees it.

#include "codec/crccheck.h"
#include "files/messagelogmodel.h"

#include <QByteArray>
#include <QHash>
#include <QVector>

#include <cstdlib>
#include <cstring>
#include <new>

#ifdef Q_OS_LINUX
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace files {

constexpr int kRowsPerGroup = 64;       // rows between two index entries
constexpr int kBytesPerChunkShift = 20; // 1 MiB chunks of records and bytes
constexpr qint64 kBytesPerChunk = qint64(1) << kBytesPerChunkShift;
constexpr qint64 kMaxStoredBytes = (qint64(1) << 24) - 1; // a record's long size has 24 bits

inline constexpr char kHexDigits[] = "0123456789ABCDEF";

inline void appendHex(char *out, const char *bytes, int n)
{
    for (int i = 0; i < n; ++i) {
        const auto b = quint8(bytes[i]);
        *out++ = kHexDigits[b >> 4];
        *out++ = kHexDigits[b & 15];
        *out++ = ' ';
    }
}

/// A logged row as read back from the store.
struct LogRow
{
    qint64 timeUs = 0; ///< microseconds since the epoch; 0 for a row never logged
    MessageLogModel::Kind kind = MessageLogModel::Kind::Empty;
    bool crc = false;
    bool textual = false; ///< the bytes are the UTF-16 of a text that is not in hex form
    /// A verdict the store keeps with the row (the message log judges its rows when asked).
    codec::CrcVerdict crcCheck = codec::CrcVerdict::NotJudged;
    int size = 0;                    ///< of the row's bytes
    qint64 offset = 0;               ///< where the row's bytes begin in the stream
    const QByteArray *own = nullptr; ///< the bytes of a row logged again, kept aside
};

class LogStore
{
public:
    LogStore() = default;
    LogStore(const LogStore &) = delete;
    LogStore &operator=(const LogStore &) = delete;
    ~LogStore()
    {
        for (char *chunk : m_chunks)
            std::free(chunk);
    }

    /// Rows stored (rows past it are empty).
    int rowCount() const { return m_rowCount; }
    /// Bytes used in the stream.
    qint64 streamBytes() const { return m_end; }

    /// Stores row `index` as `row` (its time, kind and flags) with `size` bytes at `data`
    /// (at most kMaxStoredBytes). Rows come in order; rows skipped are stored empty. A row
    /// logged again is kept aside, so the rows after it stay as they were.
    void put(int index, const LogRow &row, const char *data, int size)
    {
        if (index < m_rowCount) {
            Rewrite &kept = m_rewrites[index];
            kept.row = row;
            kept.bytes = QByteArray(data, size);
            return;
        }
        while (m_rowCount < index)
            appendRecord(LogRow(), nullptr, 0);
        appendRecord(row, data, size);
    }

    /// Row `index`; an empty row past the stored ones. Rows read in order decode one record
    /// each.
    LogRow row(int index) const
    {
        if (index < 0 || index >= m_rowCount)
            return LogRow();
        if (const Rewrite *kept = rewriteOf(index))
            return kept->read();
        if (index == m_cursor.last)
            return m_cursor.lastRow;
        const int group = index / kRowsPerGroup;
        if (m_cursor.next > index || m_cursor.next / kRowsPerGroup != group || m_cursor.next < 0) {
            m_cursor.next = group * kRowsPerGroup;
            m_cursor.at = m_index[group].offset;
            m_cursor.time = m_index[group].timeBefore;
        }
        while (m_cursor.next <= index) {
            decode(m_cursor.at, m_cursor.time, &m_cursor.lastRow);
            ++m_cursor.next;
        }
        m_cursor.last = index;
        return m_cursor.lastRow;
    }

    /// Reads every row in order from the first, one record each: for writing the whole log.
    class Reader
    {
    public:
        explicit Reader(const LogStore &store) : m_store(store) {}
        /// The next row; empty rows past the stored ones. Valid until the next call.
        const LogRow &next()
        {
            const int index = m_next++;
            if (index >= m_store.m_rowCount)
                m_row = LogRow();
            else
                m_store.decode(m_at, m_time, &m_row);
            if (const Rewrite *kept = m_store.rewriteOf(index))
                m_row = kept->read();
            return m_row;
        }

    private:
        const LogStore &m_store;
        int m_next = 0;
        qint64 m_at = 0;   // where the next row's record begins
        qint64 m_time = 0; // the time of the row before it
        LogRow m_row;
    };

    /// The stored bytes of a row; a row may run across chunks.
    QByteArray bytes(const LogRow &r) const
    {
        QByteArray out;
        bytesInto(r, &out);
        return out;
    }

    /// The same into `out`, reusing its memory.
    void bytesInto(const LogRow &r, QByteArray *target) const
    {
        if (r.own) {
            *target = *r.own;
            return;
        }
        QByteArray &out = *target;
        out.resize(r.size);
        read(r.offset, out.data(), r.size);
    }

    /// Where a row's bytes can be read: in the store itself when they lie in one chunk, or
    /// else copied into `scratch`.
    const char *bytesAt(const LogRow &r, QByteArray *scratch) const
    {
        if (r.own)
            return r.own->constData();
        const qint64 inChunk = r.offset & (kBytesPerChunk - 1);
        if (r.size > 0 && inChunk + r.size <= kBytesPerChunk)
            return m_chunks[int(r.offset >> kBytesPerChunkShift)] + inChunk;
        bytesInto(r, scratch);
        return scratch->constData();
    }

    /// Memory held: the chunks, the index and the rows kept aside.
    qint64 memoryBytes() const
    {
        qint64 total = qint64(m_chunks.size()) * kBytesPerChunk +
                       qint64(m_index.capacity()) * qint64(sizeof(IndexEntry));
        for (const Rewrite &kept : m_rewrites)
            total += qint64(sizeof(Rewrite)) + kept.bytes.capacity();
        return total;
    }

private:
    // The flag byte: bits 0-1 the kind, 2 CRC on, 3 text, 4-5 the CRC verdict, 6-7 how the
    // time is written: the same as the row before, a step of one byte, of two bytes, or any
    // step (also backwards) as a variable-length number.
    enum : quint8 { kTimeSame = 0, kTimeStep1 = 1, kTimeStep2 = 2, kTimeAny = 3 };
    static constexpr int kLongSize = 0xFF; // a size byte of 255: three bytes of size follow
    // The flag byte, a time step of up to ten bytes, a long size
    static constexpr int kLongestHead = 1 + 10 + 4;

    struct IndexEntry
    {
        qint64 offset;     // of the group's first record
        qint64 timeBefore; // the time of the row before it (0 before the first row)
    };
    struct Rewrite
    {
        LogRow row;
        QByteArray bytes;

        LogRow read() const
        {
            LogRow r = row;
            r.size = bytes.size();
            r.own = &bytes;
            return r;
        }
    };
    /// Where rows read in order were read up to, so reading the next one decodes one record.
    struct Cursor
    {
        int next = -1; // the row whose record begins at `at`
        qint64 at = 0;
        qint64 time = 0; // the time of the row before `next`
        int last = -1;   // the row last read, and what it read
        LogRow lastRow;
    };

    const Rewrite *rewriteOf(int index) const
    {
        if (m_rewrites.isEmpty())
            return nullptr;
        const auto kept = m_rewrites.constFind(index);
        return kept == m_rewrites.constEnd() ? nullptr : &*kept;
    }

    void read(qint64 at, char *out, qint64 size) const
    {
        qint64 done = 0;
        while (done < size) {
            const qint64 from = at + done;
            const qint64 inChunk = from & (kBytesPerChunk - 1);
            const qint64 n = qMin(size - done, kBytesPerChunk - inChunk);
            std::memcpy(out + done, m_chunks[int(from >> kBytesPerChunkShift)] + inChunk,
                        size_t(n));
            done += n;
        }
    }

    /// Asks for a new chunk's pages at once: one call instead of a fault for each page as the
    /// log grows into it (a fault costs tens of microseconds in a virtual machine).
    static void populate(char *memory, qint64 size)
    {
#ifdef MADV_POPULATE_WRITE
        const auto page = quintptr(sysconf(_SC_PAGESIZE));
        const quintptr offset = quintptr(memory) & (page - 1); // from the page it begins in
        const quintptr length = (offset + quintptr(size) + page - 1) & ~(page - 1);
        (void)madvise(memory - offset, size_t(length), MADV_POPULATE_WRITE);
#else
        Q_UNUSED(memory);
        Q_UNUSED(size);
#endif
    }

    void write(const char *data, qint64 size)
    {
        qint64 done = 0;
        while (done < size) {
            const qint64 at = m_end + done;
            const int chunk = int(at >> kBytesPerChunkShift);
            if (chunk >= m_chunks.size()) {
                auto *memory = static_cast<char *>(std::malloc(kBytesPerChunk));
                if (!memory)
                    throw std::bad_alloc();
                populate(memory, kBytesPerChunk);
                m_chunks.append(memory);
            }
            const qint64 inChunk = at & (kBytesPerChunk - 1);
            const qint64 n = qMin(size - done, kBytesPerChunk - inChunk);
            std::memcpy(m_chunks[chunk] + inChunk, data + done, size_t(n));
            done += n;
        }
        m_end += size;
    }

    /// The record of a row (without its bytes) into `out`; returns its length.
    int encodeHead(const LogRow &row, char *out) const
    {
        const quint64 step = quint64(row.timeUs) - quint64(m_lastTime);
        quint8 timeForm = kTimeAny;
        if (step == 0)
            timeForm = kTimeSame;
        else if (step <= 0xFF)
            timeForm = kTimeStep1;
        else if (step <= 0xFFFF)
            timeForm = kTimeStep2;
        out[0] = char(quint8(row.kind) | (row.crc ? 4 : 0) | (row.textual ? 8 : 0) |
                      (quint8(row.crcCheck) << 4) | (timeForm << 6));
        int n = 1;
        if (timeForm == kTimeStep1 || timeForm == kTimeStep2) {
            out[n++] = char(step & 0xFF);
            if (timeForm == kTimeStep2)
                out[n++] = char(step >> 8);
        } else if (timeForm == kTimeAny) {
            // zigzag: small steps either way stay short
            quint64 v = (step << 1) ^ (qint64(step) < 0 ? ~quint64(0) : 0);
            for (; v >= 0x80; v >>= 7)
                out[n++] = char(0x80 | (v & 0x7F));
            out[n++] = char(v);
        }
        if (row.size < kLongSize) {
            out[n++] = char(row.size);
        } else {
            out[n++] = char(kLongSize);
            for (int shift = 0; shift < 24; shift += 8)
                out[n++] = char((row.size >> shift) & 0xFF);
        }
        return n;
    }

    /// Reads the record at `at`, whose row follows a row logged at `time`, into `row`; moves
    /// both past it.
    void decode(qint64 &at, qint64 &time, LogRow *row) const
    {
        // The head is read from the chunk itself, or from a copy when it may run past the
        // chunk's end.
        const qint64 inChunk = at & (kBytesPerChunk - 1);
        const quint8 *head = nullptr;
        quint8 copy[kLongestHead];
        if (inChunk <= kBytesPerChunk - kLongestHead) {
            head = reinterpret_cast<const quint8 *>(m_chunks[int(at >> kBytesPerChunkShift)]) +
                   inChunk;
        } else {
            read(at, reinterpret_cast<char *>(copy), qMin<qint64>(kLongestHead, m_end - at));
            head = copy;
        }
        const quint8 flags = head[0];
        int n = 1;
        LogRow &r = *row;
        r.own = nullptr;
        r.kind = MessageLogModel::Kind(flags & 3);
        r.crc = (flags & 4) != 0;
        r.textual = (flags & 8) != 0;
        r.crcCheck = codec::CrcVerdict((flags >> 4) & 3);
        quint64 step = 0;
        switch (flags >> 6) {
        case kTimeSame:
            break;
        case kTimeStep1:
            step = head[n++];
            break;
        case kTimeStep2:
            step = quint64(head[n]) | quint64(head[n + 1]) << 8;
            n += 2;
            break;
        default: {
            quint64 v = 0;
            for (int shift = 0;; shift += 7) {
                const quint8 b = head[n++];
                v |= quint64(b & 0x7F) << shift;
                if (!(b & 0x80))
                    break;
            }
            step = (v >> 1) ^ (v & 1 ? ~quint64(0) : 0);
        }
        }
        time = qint64(quint64(time) + step);
        r.timeUs = time;
        r.size = head[n++];
        if (r.size == kLongSize) {
            r.size = int(head[n]) | int(head[n + 1]) << 8 | int(head[n + 2]) << 16;
            n += 3;
        }
        at += n;
        r.offset = at;
        at += r.size;
    }

    void appendRecord(const LogRow &row, const char *data, int size)
    {
        if (m_rowCount % kRowsPerGroup == 0)
            m_index.append({m_end, m_lastTime});
        LogRow stored = row;
        stored.size = size;
        stored.own = nullptr;
        char head[kLongestHead];
        const int n = encodeHead(stored, head);
        const qint64 inChunk = m_end & (kBytesPerChunk - 1);
        if (m_end >> kBytesPerChunkShift < m_chunks.size() &&
            inChunk + n + size <= kBytesPerChunk) {
            // The whole record fits in the chunk being filled (nearly always).
            char *out = m_chunks[int(m_end >> kBytesPerChunkShift)] + inChunk;
            std::memcpy(out, head, size_t(n));
            if (size > 0)
                std::memcpy(out + n, data, size_t(size));
            m_end += n;
            stored.offset = m_end;
            m_end += size;
        } else {
            write(head, n);
            stored.offset = m_end;
            write(data, size);
        }
        m_lastTime = stored.timeUs;
        // What was just logged is read next (the capture, the follow).
        m_cursor.last = m_rowCount;
        m_cursor.lastRow = stored;
        ++m_rowCount;
        m_cursor.next = m_rowCount;
        m_cursor.at = m_end;
        m_cursor.time = m_lastTime;
    }

    QVector<char *> m_chunks;
    QVector<IndexEntry> m_index; // one entry a group of rows
    QHash<int, Rewrite> m_rewrites;
    int m_rowCount = 0;
    qint64 m_end = 0;      // bytes used in the chunks
    qint64 m_lastTime = 0; // the time of the last row stored
    mutable Cursor m_cursor;
};

} // namespace files
