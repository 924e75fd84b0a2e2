// Fuzzes the receive framing with arbitrary bytes in arbitrary reads. Checks that the buffer
// never passes its capacity, that every byte comes out exactly once and in order (in a row or
// still held), that rows are not empty and begin with the start bytes exactly when framed, and
// that until the buffer first fills up the framing
// matches the same steps run on the hex text of the buffer.
//
// Input: two start bytes, then records. A record is a byte b: a read of 2 + (b & 0x3F) bytes
// that follow; when b & 0x80, the next byte n makes the read n + 1 copies of them (a flood in
// one read); when b & 0x40, the start bytes are taken from the record's first two bytes instead
// for this read (a setting changed while data is held). After a record with b & 0x3F == 0 (a
// two-byte read), and at the end, the line falls quiet: the quiet rule must log and keep what
// the same rule read on the hex text says. After such a record whose read's first byte is
// odd, the silence lasts long enough to cut a frame that stopped short; when that byte is
// also above 0xC0 the port closes instead. Both must log everything, as the hex-text reference
// says, and leave the buffer empty.

#include "codec/framecodec.h"
#include "codec/framelayout.h"
#include "codec/hextext.h"
#include "fuzzref.h"
#include "serial/receiveframer.h"
#include "support/hextextmodel.h"
#include "support/referencecut.h"

#include <cstddef>
#include <cstdint>

using fuzzref::check;

namespace {

QByteArray bytesOfHex(const QString &hexText)
{
    return QByteArray::fromHex(hexText.toLatin1());
}

/// The line falls quiet: checks that the quiet rule logs and keeps what the hex-text reference
/// says, and adds the rows to `out`. Returns whether it logged anything.
bool quietLine(serial::ReceiveFramer &framer, quint16 start, QByteArray &out)
{
    const QByteArray startBytes = codec::startBytesOnWire(start);
    const reference::QuietCut expected = reference::quietHex(
        codec::hexBytes(framer.buffer()), codec::startPattern(start), framer.heldForQuiet());
    const QVector<serial::ReceivedRow> rows = framer.flushQuiet(start).toVector();
    QVector<serial::ReceivedRow> want;
    for (const QString &piece : expected.framed)
        want.append(serial::ReceivedRow{true, bytesOfHex(piece)});
    if (!expected.unframed.isEmpty())
        want.append(serial::ReceivedRow{false, bytesOfHex(expected.unframed)});
    check(rows == want, "quiet rows differ from the hex-text reference");
    check(codec::hexBytes(framer.buffer()) == expected.kept,
          "quiet rule kept other bytes than the hex-text reference");
    for (const serial::ReceivedRow &row : rows) {
        check(!row.bytes.isEmpty(), "empty quiet row");
        check(row.bytes.startsWith(startBytes) == row.framed,
              "quiet row framed without start bytes");
        out += row.bytes;
    }
    return !rows.isEmpty();
}

/// The line stays silent long enough (`close`: the port closes): checks that everything held is
/// logged as the hex-text reference says, and adds the rows to `out`.
void flushLine(serial::ReceiveFramer &framer, quint16 start, bool close, QByteArray &out)
{
    const QString held = codec::hexBytes(framer.buffer());
    const QString pattern = codec::startPattern(start);
    const QVector<reference::StaleRow> expected =
        close ? reference::closeHex(held, pattern) : reference::staleHex(held, pattern);
    const QVector<serial::ReceivedRow> rows =
        (close ? framer.flushAll(start) : framer.flushStale(start)).toVector();
    QVector<serial::ReceivedRow> want;
    for (const reference::StaleRow &row : expected)
        want.append(serial::ReceivedRow{row.framed, bytesOfHex(row.hexText)});
    check(rows == want, close ? "rows at close differ from the hex-text reference"
                              : "rows after a long silence differ from the hex-text reference");
    check(framer.buffer().isEmpty() && framer.expected() == 0 && !framer.heldForQuiet(),
          "bytes held after everything was logged");
    for (const serial::ReceivedRow &row : rows) {
        check(!row.bytes.isEmpty(), "empty row when everything is logged");
        out += row.bytes;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 2)
        return 0;
    const quint16 defaultStart = quint16(data[0] | data[1] << 8);
    serial::ReceiveFramer framer;
    HexTextModel model;
    bool modelValid = true;
    QByteArray fed;
    QByteArray out;

    size_t at = 2;
    while (at < size) {
        const uint8_t op = data[at++];
        int copies = 1;
        if ((op & 0x80) && at < size)
            copies = data[at++] + 1;
        const size_t length = qMin<size_t>(2 + (op & 0x3F), size - at);
        if (length < 2)
            break;
        const QByteArray piece(reinterpret_cast<const char *>(data + at), int(length));
        at += length;
        const QByteArray read = piece.repeated(copies);
        const quint16 start =
            (op & 0x40) ? quint16(quint8(piece[0]) | quint8(piece[1]) << 8) : defaultStart;

        if (model.buffer.size() + read.size() > serial::ReceiveFramer::kCapacity)
            modelValid = false; // from here on the room rule acts, which the model lacks
        const QVector<serial::ReceivedRow> rows = framer.feed(read, start).toVector();
        fed += read;
        const QByteArray startBytes = codec::startBytesOnWire(start);
        for (const serial::ReceivedRow &row : rows) {
            check(!row.bytes.isEmpty(), "empty row");
            if (row.framed)
                check(row.bytes.startsWith(startBytes), "framed row without start bytes");
            else
                check(!row.bytes.startsWith(startBytes), "unframed row that begins a frame");
            out += row.bytes;
        }
        check(framer.buffer().size() <= serial::ReceiveFramer::kCapacity, "buffer overrun");
        check(out + framer.buffer() == fed, "bytes lost, doubled or reordered");
        if (modelValid) {
            const QVector<serial::ReceivedRow> expected =
                model.feed(read, codec::startPattern(start));
            check(rows == expected, "framing differs from the hex-text steps");
            check(framer.buffer() == model.buffer && framer.expected() == model.expected,
                  "held bytes differ from the hex-text steps");
        }
        if ((op & 0x3F) == 0 && quietLine(framer, start, out)) {
            modelValid = false; // the hex-text steps know no quiet rule
            check(out + framer.buffer() == fed, "bytes lost, doubled or reordered when quiet");
        }
        if ((op & 0x3F) == 0 && (quint8(piece[0]) & 1) != 0) {
            flushLine(framer, start, quint8(piece[0]) > 0xC0, out);
            check(out == fed, "bytes lost, doubled or reordered when everything was logged");
            // Both start from an empty buffer, as the hex-text steps do.
            model.buffer.clear();
            model.expected = 0;
            modelValid = true;
        }
    }
    // A line that stays quiet: twice, so a byte held for one more period is logged too.
    quietLine(framer, defaultStart, out);
    quietLine(framer, defaultStart, out);
    check(out + framer.buffer() == fed, "bytes lost, doubled or reordered when quiet");
    check(framer.buffer().isEmpty() ||
              (framer.buffer().startsWith(codec::startBytesOnWire(defaultStart)) &&
               !serial::cutFrames(framer.buffer(), codec::startBytesOnWire(defaultStart))
                    .lastComplete),
          "a quiet line kept more than an unfinished frame");
    return 0;
}
