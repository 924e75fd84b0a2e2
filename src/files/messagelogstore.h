#pragma once

// How the message log keeps its rows: 16 bytes a row in fixed blocks, and the frames' bytes back
// to back in fixed chunks, so growing never copies what is stored. Shared by the log's model
// and its saving; nothing else sees it.

#include "files/messagelogmodel.h"

#include <QByteArray>
#include <QVector>

#include <cstdlib>
#include <cstring>
#include <new>

namespace files {

constexpr int kRowsPerBlock = 1 << 16;
constexpr int kBytesPerChunkShift = 20; // 1 MiB chunks of frame bytes
constexpr qint64 kBytesPerChunk = qint64(1) << kBytesPerChunkShift;
constexpr qint64 kMaxStoredBytes = (qint64(1) << 24) - 1; // a row's size field has 24 bits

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

// 16 bytes a row: when it was logged, its kind, the CRC flag, and where its bytes are.
struct MessageLogModel::Row
{
    quint64 timeUs : 52; // microseconds since the epoch (enough until the year 2112)
    quint64 kind : 3;
    quint64 crc : 1;
    quint64 textual : 1;  // the bytes are the UTF-16 of a text that is not in hex form
    quint64 crcCheck : 2; // a codec::CrcVerdict: judged once, when the row is logged
    quint64 spare : 5;
    quint64 offset : 40; // in the byte store
    quint64 size : 24;
};

// Rows in fixed blocks and bytes in fixed chunks: growing never copies what is stored, and no
// more than one block and one chunk stand unused.
struct MessageLogModel::Store
{
    QVector<Row *> blocks;
    QVector<char *> chunks;
    int rowCount = 0;   // rows stored (rows past it are empty)
    qint64 byteEnd = 0; // bytes used in the chunks

    Store() = default;
    Store(const Store &) = delete;
    Store &operator=(const Store &) = delete;
    ~Store()
    {
        for (Row *block : blocks)
            std::free(block);
        for (char *chunk : chunks)
            std::free(chunk);
    }

    static_assert(sizeof(Row) == 16, "a row is two words");

    Row &row(int index) { return blocks[index / kRowsPerBlock][index % kRowsPerBlock]; }
    const Row &row(int index) const { return blocks[index / kRowsPerBlock][index % kRowsPerBlock]; }

    void ensureRows(int count)
    {
        while (blocks.size() * qint64(kRowsPerBlock) < count) {
            // calloc: an all-zero row is an empty row, and untouched pages cost nothing
            auto *block = static_cast<Row *>(std::calloc(kRowsPerBlock, sizeof(Row)));
            if (!block)
                throw std::bad_alloc();
            blocks.append(block);
        }
        rowCount = qMax(rowCount, count);
    }

    qint64 append(const char *data, qint64 size)
    {
        const qint64 start = byteEnd;
        qint64 done = 0;
        while (done < size) {
            const qint64 at = byteEnd + done;
            const int chunk = int(at >> kBytesPerChunkShift);
            if (chunk >= chunks.size()) {
                auto *memory = static_cast<char *>(std::malloc(kBytesPerChunk));
                if (!memory)
                    throw std::bad_alloc();
                chunks.append(memory);
            }
            const qint64 inChunk = at & (kBytesPerChunk - 1);
            const qint64 n = qMin(size - done, kBytesPerChunk - inChunk);
            std::memcpy(chunks[chunk] + inChunk, data + done, size_t(n));
            done += n;
        }
        byteEnd += size;
        return start;
    }

    /// The stored bytes of a row; a row may run across chunks.
    QByteArray bytes(const Row &r) const
    {
        QByteArray out;
        bytesInto(r, &out);
        return out;
    }

    /// The same into `out`, reusing its memory.
    void bytesInto(const Row &r, QByteArray *target) const
    {
        QByteArray &out = *target;
        out.resize(int(r.size));
        qint64 done = 0;
        while (done < qint64(r.size)) {
            const qint64 at = qint64(r.offset) + done;
            const qint64 inChunk = at & (kBytesPerChunk - 1);
            const qint64 n = qMin(qint64(r.size) - done, kBytesPerChunk - inChunk);
            std::memcpy(out.data() + done, chunks[int(at >> kBytesPerChunkShift)] + inChunk,
                        size_t(n));
            done += n;
        }
    }
};

} // namespace files
