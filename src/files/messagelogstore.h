#pragma once

// How the message log keeps its rows: each row is a short record (files/logrecord.h) in a byte
// stream, followed by the frame's own bytes, and the stream lies in fixed chunks
// (files/chunkedbytes.h), so growing never copies what is stored. Every 64th row is indexed
// (where its record begins and the time before it), so reading any row decodes at most 64
// records. Shared by the log's model, its saving and its tests; nothing else sees it.

#include "files/chunkedbytes.h"
#include "files/logrecord.h"

#include <QByteArray>
#include <QHash>
#include <QVector>

#include <cstring>

namespace files {

constexpr int kRowsPerGroup = 64; // rows between two index entries

/// The rows of the message log: put in order (a row logged again kept aside), read by index
/// or all in order from the first.
class LogStore
{
public:
    LogStore() = default;
    LogStore(const LogStore &) = delete;
    LogStore &operator=(const LogStore &) = delete;

    /// Rows stored (rows past it are empty).
    int rowCount() const { return m_rowCount; }
    /// Bytes used in the stream.
    qint64 streamBytes() const { return m_bytes.size(); }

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
        m_bytes.read(r.offset, out.data(), r.size);
    }

    /// Where a row's bytes can be read: in the store itself when they lie in one chunk, or
    /// else copied into `scratch`.
    const char *bytesAt(const LogRow &r, QByteArray *scratch) const
    {
        if (r.own)
            return r.own->constData();
        if (r.size > 0) {
            if (const char *inPlace = m_bytes.span(r.offset, r.size))
                return inPlace;
        }
        bytesInto(r, scratch);
        return scratch->constData();
    }

    /// Memory held: the chunks, the index and the rows kept aside.
    qint64 memoryBytes() const
    {
        qint64 total =
            m_bytes.memoryBytes() + qint64(m_index.capacity()) * qint64(sizeof(IndexEntry));
        for (const Rewrite &kept : m_rewrites)
            total += qint64(sizeof(Rewrite)) + kept.bytes.capacity();
        return total;
    }

private:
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

    /// Reads the record at `at`, whose row follows a row logged at `time`, into `row`; moves
    /// both past it.
    void decode(qint64 &at, qint64 &time, LogRow *row) const
    {
        // The record is read from the chunk itself, or from a copy when it may run past the
        // chunk's end.
        quint8 copy[LogRecord::kLongest];
        const auto *head = reinterpret_cast<const quint8 *>(m_bytes.span(at, LogRecord::kLongest));
        if (!head) {
            m_bytes.read(at, reinterpret_cast<char *>(copy),
                         qMin<qint64>(LogRecord::kLongest, m_bytes.size() - at));
            head = copy;
        }
        at += LogRecord::decode(head, time, row);
        row->offset = at;
        at += row->size;
    }

    void appendRecord(const LogRow &row, const char *data, int size)
    {
        if (m_rowCount % kRowsPerGroup == 0)
            m_index.append({m_bytes.size(), m_lastTime});
        LogRow stored = row;
        stored.size = size;
        stored.own = nullptr;
        char head[LogRecord::kLongest];
        const int n = LogRecord::encode(stored, m_lastTime, head);
        if (char *out = m_bytes.extendInPlace(n + size)) {
            // The record and its bytes fit in the chunk being filled (nearly always).
            std::memcpy(out, head, size_t(n));
            if (size > 0)
                std::memcpy(out + n, data, size_t(size));
            stored.offset = m_bytes.size() - size;
        } else {
            m_bytes.append(head, n);
            stored.offset = m_bytes.size();
            m_bytes.append(data, size);
        }
        m_lastTime = stored.timeUs;
        // What was just logged is read next (the capture, the follow).
        m_cursor.last = m_rowCount;
        m_cursor.lastRow = stored;
        ++m_rowCount;
        m_cursor.next = m_rowCount;
        m_cursor.at = m_bytes.size();
        m_cursor.time = m_lastTime;
    }

    ChunkedBytes m_bytes;        // the records, each followed by its row's bytes
    QVector<IndexEntry> m_index; // one entry a group of rows
    QHash<int, Rewrite> m_rewrites;
    int m_rowCount = 0;
    qint64 m_lastTime = 0; // the time of the last row stored
    mutable Cursor m_cursor;
};

} // namespace files
