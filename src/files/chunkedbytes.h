#pragma once

// An append-only stream of bytes kept in fixed chunks of 1 MiB: growing never copies what is
// stored, and bytes stay where they were put, so a reader may keep their offset. The message
// log's store keeps its rows' records and bytes in one. Header-only: the log's hot paths read
// through it.

#include <QVector>
#include <QtGlobal>

#include <cstdlib>
#include <cstring>
#include <new>

#ifdef Q_OS_LINUX
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace files {

constexpr int kBytesPerChunkShift = 20; // 1 MiB chunks of records and bytes
constexpr qint64 kBytesPerChunk = qint64(1) << kBytesPerChunkShift;

/// Bytes appended at the end of a stream in fixed chunks and read back from any offset.
class ChunkedBytes
{
public:
    ChunkedBytes() = default;
    ChunkedBytes(const ChunkedBytes &) = delete;
    ChunkedBytes &operator=(const ChunkedBytes &) = delete;
    ~ChunkedBytes()
    {
        for (char *chunk : m_chunks)
            std::free(chunk);
    }

    /// Bytes appended so far.
    qint64 size() const { return m_end; }
    /// Memory the chunks hold.
    qint64 memoryBytes() const { return qint64(m_chunks.size()) * kBytesPerChunk; }

    /// Where the `size` bytes from `at` (below size()) can be read in place, or nullptr when
    /// they run past the end of their chunk.
    const char *span(qint64 at, qint64 size) const
    {
        const qint64 inChunk = at & (kBytesPerChunk - 1);
        if (inChunk + size > kBytesPerChunk)
            return nullptr;
        return m_chunks[int(at >> kBytesPerChunkShift)] + inChunk;
    }

    /// Copies the `size` bytes from `at` to `out`, across chunks.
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

    /// Takes `size` bytes at the end when they fit in the chunk being filled (nearly always),
    /// and returns where to write them; nullptr, with nothing taken, when they do not.
    char *extendInPlace(qint64 size)
    {
        const qint64 inChunk = m_end & (kBytesPerChunk - 1);
        if (m_end >> kBytesPerChunkShift >= m_chunks.size() || inChunk + size > kBytesPerChunk)
            return nullptr;
        char *out = m_chunks[int(m_end >> kBytesPerChunkShift)] + inChunk;
        m_end += size;
        return out;
    }

    /// Appends `size` bytes from `data`, in new chunks as needed. Throws std::bad_alloc when
    /// no memory is left for a chunk.
    void append(const char *data, qint64 size)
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

private:
    /// Asks for a new chunk's pages at once: one call instead of a fault for each page as the
    /// stream grows into it (a fault costs tens of microseconds in a virtual machine).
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

    QVector<char *> m_chunks;
    qint64 m_end = 0; // bytes used in the chunks
};

} // namespace files
