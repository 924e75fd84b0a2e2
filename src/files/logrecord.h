#pragma once

// The record that heads each row of the message log's store, followed by the frame's own bytes:
// a flag byte (kind, CRC on, text, CRC verdict, how the time is written), the time as a step
// from the row before (none when rows share a stamp, as a burst logged at once does), and the
// size in one byte for the usual short frame. Header-only: the log's hot paths read through it.

#include "codec/crccheck.h"
#include "files/messagelogmodel.h"

#include <QByteArray>

namespace files {

constexpr qint64 kMaxStoredBytes = (qint64(1) << 24) - 1; // a record's long size has 24 bits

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

/// Writes and reads the record of a row: all of a LogRow but where its bytes lie.
class LogRecord
{
public:
    /// The longest record: the flag byte, a time step of up to ten bytes, a long size.
    static constexpr int kLongest = 1 + 10 + 4;

    /// Writes the record of `row` (at most kMaxStoredBytes), which follows a row logged at
    /// `timeBefore`, to `out`; returns its length.
    static int encode(const LogRow &row, qint64 timeBefore, char *out)
    {
        const quint64 step = quint64(row.timeUs) - quint64(timeBefore);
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

    /// Reads the record at `head` (kLongest bytes, or up to the stream's end), whose row follows
    /// a row logged at `time`, into `row`, and moves `time` on to that row's. Where the row's
    /// bytes lie is left to the caller. Returns the record's length.
    static int decode(const quint8 *head, qint64 &time, LogRow *row)
    {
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
        return n;
    }

private:
    // The flag byte: bits 0-1 the kind, 2 CRC on, 3 text, 4-5 the CRC verdict, 6-7 how the
    // time is written: the same as the row before, a step of one byte, of two bytes, or any
    // step (also backwards) as a variable-length number.
    enum : quint8 { kTimeSame = 0, kTimeStep1 = 1, kTimeStep2 = 2, kTimeAny = 3 };
    static constexpr int kLongSize = 0xFF; // a size byte of 255: three bytes of size follow
};

} // namespace files
