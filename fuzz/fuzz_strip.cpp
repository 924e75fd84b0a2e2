// Fuzzes the command-file text filter. The input is read twice: as UTF-8 and as raw UTF-16
// code units (so lone surrogates and every code unit turn up).

#include "codec/hextext.h"
#include "fuzzref.h"

#include <cstddef>
#include <cstdint>

using fuzzref::check;

namespace {

void checkStrip(const QString &in)
{
    const QString out = codec::stripCommandText(in);
    check(out.size() <= in.size(), "output longer than input");

    // Only U+002B..U+007F, never the remark mark, and a subsequence of the input that stops
    // before the first "(" or non-ASCII character.
    int stop = 0;
    while (stop < in.size() && in[stop].unicode() <= 0x7F && in[stop] != QLatin1Char('('))
        ++stop;
    QString expected;
    for (int k = 0; k < stop; ++k)
        if (in[k].unicode() > 0x2A)
            expected.append(in[k]);
    check(out == expected, "strip differs from the reference");
    for (const QChar ch : out)
        check(ch.unicode() >= 0x2B && ch.unicode() <= 0x7F && ch != QLatin1Char('('),
              "character outside U+002B..U+007F kept");
    int j = 0;
    for (int k = 0; k < in.size() && j < out.size(); ++k)
        if (in[k] == out[j])
            ++j;
    check(j == out.size(), "output is not a subsequence of the input");
    check(codec::stripCommandText(out) == out, "strip is not idempotent");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    checkStrip(QString::fromUtf8(reinterpret_cast<const char *>(data), int(size)));
    checkStrip(QString::fromUtf16(reinterpret_cast<const char16_t *>(data), int(size / 2)));
    return 0;
}
