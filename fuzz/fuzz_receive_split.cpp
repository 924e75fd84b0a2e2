// Fuzzes how a stream of whole frames is split into reads. However the reads end (mid-frame,
// right after a frame, one byte into the next, many frames at once), the rows logged are exactly
// the frames, in order, and each frame is logged by the read that holds its last byte: nothing
// waits for later bytes or for the line to fall quiet.
//
// Input: two start bytes, then records. A record is a byte b and a byte c: a frame whose
// payload is c % 40 bytes (b & 0x80: c bytes, so long frames come too) taken from the input
// that follows (zeros past its end); b & 0x40 gives the payload the start bytes at its front,
// b & 0x20 at its back. After the frames, each remaining byte n ends a read n + 1 bytes further
// on; the rest of the stream is the last read.

#include "codec/framecodec.h"
#include "fuzzref.h"
#include "serial/receiveframer.h"

#include <cstddef>
#include <cstdint>

using fuzzref::check;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 4)
        return 0;
    const quint16 start = quint16(data[0] | data[1] << 8);
    const QByteArray startBytes = codec::startBytesOnWire(start);

    // The frames, and where each ends in the stream.
    QVector<QByteArray> frames;
    QVector<int> ends;
    QByteArray stream;
    size_t at = 2;
    while (at + 2 <= size && frames.size() < 64) {
        const uint8_t b = data[at++];
        const uint8_t c = data[at++];
        int payloadSize = (b & 0x80) ? c : c % 40;
        QByteArray payload;
        if (b & 0x40)
            payload += startBytes;
        for (int i = 0; i < payloadSize; ++i)
            payload += char(at < size ? data[at++] : 0);
        if (b & 0x20)
            payload += startBytes;
        payload = payload.left(255);
        const QByteArray frame = codec::frameOf(payload, start, false);
        frames.append(frame);
        stream += frame;
        ends.append(stream.size());
        if (b & 0x10)
            break; // the rest of the input splits the stream
    }

    serial::ReceiveFramer framer;
    int logged = 0; // frames logged so far
    int fed = 0;
    while (fed < stream.size()) {
        int readSize = stream.size() - fed;
        if (at < size)
            readSize = qMin(readSize, int(data[at++]) + 1);
        const serial::ReceivedRows rows = framer.feed(stream.mid(fed, readSize), start);
        fed += readSize;
        for (int i = 0; i < rows.size(); ++i) {
            check(logged < frames.size(), "more rows than frames");
            check(rows.framed(i), "a frame logged as unframed data");
            check(rows.bytes(i) == frames.at(logged), "a row that is not its frame");
            ++logged;
        }
        // Every frame whose last byte has come is logged, and no other.
        int complete = 0;
        while (complete < ends.size() && ends.at(complete) <= fed)
            ++complete;
        check(logged == complete, "a complete frame waits for a later read");
        check(stream.mid(fed - framer.buffer().size(), framer.buffer().size()) == framer.buffer(),
              "held bytes are not the stream's last");
    }
    check(framer.buffer().isEmpty(), "bytes held after the last frame");
    return 0;
}
