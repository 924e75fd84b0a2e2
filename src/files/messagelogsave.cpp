// The saved log and the capture: a logged row as a line of text, and the whole log written
// row by row, never held as text.
#include "files/messagelogmodel.h"

#include "codec/framelayout.h"
#include "files/messagecapture.h"
#include "files/messagelogstore.h"
#include "files/messagerow.h"

#include <QDateTime>
#include <QTextCodec>
#include <QTextEncoder>

#include <array>
#include <cstring>

namespace files {

namespace {

constexpr char kHexDigits[] = "0123456789ABCDEF";

/// Writes `n` bytes as hex text, each followed by a blank ("5A A5 06 "): 3 * n characters.
void appendHex(char *out, const char *bytes, int n)
{
    for (int i = 0; i < n; ++i) {
        const auto b = quint8(bytes[i]);
        *out++ = kHexDigits[b >> 4];
        *out++ = kHexDigits[b & 15];
        *out++ = ' ';
    }
}

/// Whether the locale's encoding writes the characters of a plain log line (hex digits, the
/// type words, blanks, line ends) as the same single bytes as Latin-1, so such lines can be
/// written without going through the codec.
bool localeIsAsciiCompatible(QTextCodec *codec)
{
    const QString probe = QStringLiteral("SendReceiv 0123456789ABCDEF\n");
    return codec && codec->fromUnicode(probe) == probe.toLatin1();
}

} // namespace

QString MessageLogModel::logLine(int row) const
{
    return messageLogLine(rowTexts(row));
}

void MessageLogModel::appendFramedLine(QByteArray &buffer, const LogRow &row, QByteArray &frame,
                                       QByteArray &text) const
{
    // A frame with every field of its own is cut where the log's cells cut it (hexTextCuts),
    // and the line is written straight as bytes: the hex text with a blank at each cut. With
    // the CRC off the last cut is the text's end, so the empty CRC cell follows Data's blank.
    const int n = row.size;
    const char *bytes = m_store->bytesAt(row, &frame);
    if (row.kind == Kind::Send)
        buffer.append("Send ", 5);
    else
        buffer.append("Receive ", 8);
    const int start = buffer.size();
    buffer.resize(start + 3 * n + 5);
    if (text.size() < 3 * n)
        text.resize(3 * n);
    appendHex(text.data(), bytes, n);
    const char *t = text.constData();
    const std::array<int, 4> cuts = hexTextCuts(n, row.crc);
    int from = 0;
    char *out = buffer.data() + start;
    for (const int cut : cuts) {
        std::memcpy(out, t + from, size_t(cut - from));
        out += cut - from;
        *out++ = ' ';
        from = cut;
    }
    std::memcpy(out, t + from, size_t(3 * n - from));
    out += 3 * n - from;
    *out++ = '\n';
    buffer.resize(int(out - buffer.constData()));
}

bool MessageLogModel::writeLog(QIODevice *device, int count) const
{
    QTextCodec *codec = QTextCodec::codecForLocale();
    const bool plainBytes = localeIsAsciiCompatible(codec);
    QTextEncoder encoder(codec, QTextCodec::IgnoreHeader);
    count = qMin(count, m_rowCount);

    QByteArray buffer;
    constexpr int kFlushAt = 1 << 20;
    buffer.reserve(kFlushAt + 4096);
    auto flush = [&] {
        if (buffer.isEmpty())
            return true;
        const bool ok = device->write(buffer) == buffer.size();
        buffer.clear();
        return ok;
    };

    QByteArray frame;
    QByteArray text;
    LogStore::Reader rows(*m_store);
    for (int i = 0; i < count; ++i) {
        const LogRow &row = rows.next();
        const Kind k = row.kind;
        const bool asBytes = plainBytes && !isEdited(i);
        if (asBytes && !row.textual && (k == Kind::Send || k == Kind::Receive) &&
            row.size >= codec::kSmallestFieldedFrame)
            appendFramedLine(buffer, row, frame, text);
        else if (asBytes && k == Kind::Empty)
            buffer.append("     \n");
        else
            buffer.append(encoder.fromUnicode(logLine(i) + QLatin1Char('\n')));
        if (buffer.size() >= kFlushAt && !flush())
            return false;
    }
    return flush();
}

QString MessageLogModel::timeOfDayText(qint64 timeUs)
{
    const QDateTime time = QDateTime::fromMSecsSinceEpoch(timeUs / 1000);
    return time.toString(QStringLiteral("HH:mm:ss.")) +
           QStringLiteral("%1").arg(timeUs % 1000000, 6, 10, QLatin1Char('0'));
}

QString MessageLogModel::isoTimeText(qint64 timeUs)
{
    // Local time and its offset take a while to work out; rows come many a second.
    static qint64 cachedSecond = -1;
    static QString cachedPrefix;
    static QString cachedOffset;
    const qint64 second = timeUs / 1000000;
    if (second != cachedSecond) {
        const QDateTime time = QDateTime::fromSecsSinceEpoch(second);
        cachedPrefix = time.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss."));
        const int offset = time.offsetFromUtc();
        cachedOffset = QStringLiteral("%1%2:%3")
                           .arg(offset < 0 ? QLatin1Char('-') : QLatin1Char('+'))
                           .arg(qAbs(offset) / 3600, 2, 10, QLatin1Char('0'))
                           .arg(qAbs(offset) / 60 % 60, 2, 10, QLatin1Char('0'));
        cachedSecond = second;
    }
    return cachedPrefix + QStringLiteral("%1").arg(timeUs % 1000000, 6, 10, QLatin1Char('0')) +
           cachedOffset;
}

QString MessageLogModel::typeText(Kind kind)
{
    switch (kind) {
    case Kind::Send:
        return QStringLiteral("Send");
    case Kind::Receive:
    case Kind::Unframed:
        return QStringLiteral("Receive");
    case Kind::Empty:
        break;
    }
    return QString();
}

QString MessageLogModel::captureLine(int row) const
{
    const bool crcBad = crcCheck(row).verdict == codec::CrcVerdict::Bad;
    const ReplyMark reply = replyMark(row);
    return files::captureLine(isoTimeText(timeUs(row)), logLine(row), crcBad,
                              reply == ReplyMark::Wrong || reply == ReplyMark::Missing);
}

} // namespace files
