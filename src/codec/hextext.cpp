#include "codec/hextext.h"

namespace codec {

namespace {

const char kHexDigits[] = "0123456789ABCDEF";

/// The value of an upper-case hex digit, or -1.
int upperHexValue(QChar c)
{
    const ushort u = c.unicode();
    if (u >= '0' && u <= '9')
        return u - '0';
    if (u >= 'A' && u <= 'F')
        return u - 'A' + 10;
    return -1;
}

} // namespace

QString hexBytes(const unsigned char *data, int length)
{
    if (length <= 0 || data == nullptr)
        return QString();
    // Written in place: the message log formats every frame sent and received.
    QString text(3 * length, QLatin1Char(' '));
    QChar *out = text.data();
    for (int k = 0; k < length; ++k, out += 3) {
        out[0] = QLatin1Char(kHexDigits[data[k] >> 4]);
        out[1] = QLatin1Char(kHexDigits[data[k] & 0xF]);
    }
    return text;
}

QString hexBytes(const QByteArray &bytes)
{
    return hexBytes(reinterpret_cast<const unsigned char *>(bytes.constData()), bytes.size());
}

std::optional<QByteArray> bytesOfHexText(const QString &text)
{
    if (text.size() % 3 != 0)
        return std::nullopt;
    const int n = text.size() / 3;
    QByteArray bytes(n, Qt::Uninitialized);
    const QChar *p = text.constData();
    for (int i = 0; i < n; ++i, p += 3) {
        const int high = upperHexValue(p[0]);
        const int low = upperHexValue(p[1]);
        if (high < 0 || low < 0 || p[2] != QLatin1Char(' '))
            return std::nullopt;
        bytes[i] = char(high << 4 | low);
    }
    return bytes;
}

QString hexNumber(quint32 value, int width)
{
    QString text = QString::number(value, 16).toUpper();
    if (text.size() < width)
        text.prepend(QString(width - text.size(), QLatin1Char('0')));
    return text;
}

QString stripCommandText(const QString &text)
{
    QString result;
    result.reserve(text.size());
    for (const QChar ch : text) {
        const ushort u = ch.unicode();
        if (u > 0x7F || u == '(')
            break; // a remark or non-ASCII text ends the command
        if (u <= 0x2A)
            continue; // blanks, controls and the marks up to '*' are dropped
        result.append(ch);
    }
    return result;
}

} // namespace codec
