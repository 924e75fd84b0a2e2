// Fuzzes the check of received CRCs: any bytes are a received row. The verdict and the CRC it
// expects are compared with a reference that reads the frame from its length byte by whole turns
// of 256 and computes the CRC bit by bit; the row's own bytes with their CRC made right are
// judged good, and with one bit of it changed, bad.

#include "codec/crccheck.h"
#include "fuzzref.h"

#include <QByteArray>
#include <cstddef>
#include <cstdint>

using fuzzref::check;

namespace {

/// The reference: the frame a row begins with is 3 + L + 256k bytes for the largest k that
/// fits; no frame when the row is shorter than 3 + L, no CRC when L is below 2.
int referenceFrameSize(const std::vector<uint8_t> &row)
{
    if (row.size() < 3 || row[2] < 2)
        return 0;
    int size = 0;
    for (int candidate = 3 + row[2]; candidate <= int(row.size()); candidate += 256)
        size = candidate;
    return size;
}

uint16_t referenceCrc(const std::vector<uint8_t> &row, int frameSize)
{
    return fuzzref::crc(std::vector<uint8_t>(row.begin() + 3, row.begin() + frameSize - 2));
}

codec::CrcCheck judge(const std::vector<uint8_t> &row)
{
    return codec::checkReceivedCrc(
        QByteArray(reinterpret_cast<const char *>(row.data()), int(row.size())));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    std::vector<uint8_t> row(data, data + size);
    const codec::CrcCheck got = judge(row);
    const int frameSize = referenceFrameSize(row);
    if (frameSize == 0) {
        check(got.verdict == codec::CrcVerdict::NotJudged, "a row without a CRC was judged");
        return 0;
    }
    const uint16_t expected = referenceCrc(row, frameSize);
    const uint16_t carried = uint16_t(row[frameSize - 2] | row[frameSize - 1] << 8);
    check(got.verdict != codec::CrcVerdict::NotJudged, "a frame with a CRC was not judged");
    check(got.expected == expected, "the expected CRC differs from the reference");
    check((got.verdict == codec::CrcVerdict::Good) == (carried == expected),
          "the verdict differs from the reference");

    // The same row with its CRC made right is good; one bit changed in that CRC makes it bad.
    row[frameSize - 2] = uint8_t(expected & 0xFF);
    row[frameSize - 1] = uint8_t(expected >> 8);
    check(judge(row).verdict == codec::CrcVerdict::Good, "a right CRC was judged bad");
    const size_t bit = size % 16;
    row[frameSize - 2 + bit / 8] ^= uint8_t(1u << (bit % 8));
    check(judge(row).verdict == codec::CrcVerdict::Bad, "a changed CRC was judged good");
    return 0;
}
