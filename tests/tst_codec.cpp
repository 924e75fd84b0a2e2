// The frame codec and the hex text helpers: command notation, start bytes, frame layout, CRC.
#include "codec/framecodec.h"
#include "codec/hextext.h"

#include <QRandomGenerator>
#include <QtTest>

using codec::EncodeError;

// encodeErrors_data puts EncodeError values into a test column and encodeErrors fetches them back
// by type, which goes through Qt's meta-type system. The macro has to stand at global scope,
// outside any namespace.
Q_DECLARE_METATYPE(codec::EncodeError)

namespace {

QByteArray hex(const char *text)
{
    return QByteArray::fromHex(text);
}

/// Plain bit-by-bit CRC-16/MODBUS, written independently of the table-driven one.
quint16 bitwiseCrc(const QByteArray &data)
{
    quint16 crc = 0xFFFF;
    for (char ch : data) {
        // The cast matters where char is signed: a byte of 0x80 or more would otherwise widen with
        // its top bits set and flip the register's high byte as well.
        crc ^= static_cast<quint8>(ch);
        // Bits go in lowest first, so the register shifts right and uses 0xA001, the bit-reversed
        // form of the polynomial 0x8005.
        for (int b = 0; b < 8; ++b)
            crc = (crc & 1) ? static_cast<quint16>((crc >> 1) ^ 0xA001) : crc >> 1;
    }
    return crc;
}

constexpr quint16 kDefaultStart = 0xA55A; // "0x5A,0xA5": frames begin 5A A5

} // namespace

// Checks the codec functions by plain calls, comparing what they return with literals or with
// bitwiseCrc. Qt Test runs a slot that has a partner ending in _data once for each row the partner
// adds, and QFETCH picks up that row's values by column name. The slots share no state, so a row
// or a slot can be added without touching the rest.
class TestCodec : public QObject
{
    Q_OBJECT

private slots:
    void encode_data();
    void encode();
    void encodeErrors_data();
    void encodeErrors();
    void encodeLongPayloads();
    void errorMessages();
    void startBytes_data();
    void startBytes();
    void startPattern();
    void hexPair_data();
    void hexPair();
    void crcKnownValues();
    void crcMatchesBitwiseReference();
    void crcOfHexText_data();
    void crcOfHexText();
    void hexBytes_data();
    void hexBytes();
    void bytesOfHexText_data();
    void bytesOfHexText();
    void hexNumber_data();
    void hexNumber();
    void strip_data();
    void strip();
};

// Each row gives a command text and the whole expected frame: start bytes, one length byte,
// payload, then the CRC when asked for. The values after newRow must follow the column order and
// types declared first.
void TestCodec::encode_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<bool>("crc");
    QTest::addColumn<QByteArray>("frame");

    // The length byte counts the CRC: six payload bytes plus two make 08. The CRC of the payload
    // is 0x0A84 and goes out low byte first, as 84 0A. Without CRC, as in the next row, the length
    // is 06.
    QTest::newRow("modbus read, crc")
        << QByteArray("01 03 00 00 00 01") << true << hex("5AA508010300000001840A");
    QTest::newRow("modbus read, no crc")
        << QByteArray("01 03 00 00 00 01") << false << hex("5AA506010300000001");
    QTest::newRow("one token") << QByteArray("0103") << false << hex("5AA5020103");
    QTest::newRow("three blanks") << QByteArray("01   03") << false << hex("5AA5020103");
    QTest::newRow("leading and trailing blanks")
        << QByteArray("  0103  ") << false << hex("5AA5020103");
    // A slash outside quotes ends the command. What follows is not examined, so in the next row
    // neither the single digit nor the open quote causes an error.
    QTest::newRow("slash ends") << QByteArray("0102/03") << false << hex("5AA5020102");
    QTest::newRow("slash then garbage") << QByteArray("01/ 0 \"") << false << hex("5AA50101");
    // Characters between quotes go out as their own codes: A, blank and B give 41 20 42. After the
    // closing quote the digits are read as hex again, which makes four bytes in all.
    QTest::newRow("quoted") << QByteArray("\"A B\" 01") << false
                            << hex("5AA504412042"
                                   "01");
    QTest::newRow("quoted keeps slash and controls")
        << QByteArray("\"/\t\x01\"") << false << hex("5AA5032F0901");
    // Digits wait until a blank, a slash or the end of the text turns them into bytes. A quote
    // that opens first discards them, and does so before their number is checked, so the odd ABC
    // of the next row is no error either.
    QTest::newRow("digits before quote dropped")
        << QByteArray("AB\"hi\"") << false << hex("5AA5026869");
    QTest::newRow("odd digits before quote dropped")
        << QByteArray("ABC\"hi\"") << false << hex("5AA5026869");
    QTest::newRow("unclosed quote") << QByteArray("\"abc") << false << hex("5AA503616263");
    // Here the blank has already turned 01 into a byte, so the quote finds no waiting digits to
    // discard. Without the blank the same text gives Empty, as encodeErrors_data shows.
    QTest::newRow("lone quote at end adds nothing")
        << QByteArray("01 \"") << false << hex("5AA50101");
    QTest::newRow("quote joins digits after it")
        << QByteArray("\"a\"01") << false << hex("5AA5026101");
    // The x takes a place in a pair like a digit: 0x has a non-digit low half and gives 00, then
    // 5A gives 5A.
    QTest::newRow("0x5A non-digit pair") << QByteArray("0x5A") << false << hex("5AA502005A");
    QTest::newRow("G1") << QByteArray("G1") << false << hex("5AA50101");
    QTest::newRow("1G") << QByteArray("1G") << false << hex("5AA50100");
    QTest::newRow("tab ignored inside token") << QByteArray("0\t1") << false << hex("5AA50101");
    // The literal is split because a hex escape takes in every hex digit after it; unsplit, the 1
    // would belong to the escape. The DEL row below splits for the same reason.
    QTest::newRow("high bytes ignored") << QByteArray("0\xC3\xA9"
                                                      "1")
                                        << false << hex("5AA50101");
    QTest::newRow("DEL counts as a digit") << QByteArray("\x7F"
                                                         "1")
                                           << false << hex("5AA50101");
    QTest::newRow("crc of single byte") << QByteArray("01") << true << hex("5AA503017E80");
}

void TestCodec::encode()
{
    QFETCH(QByteArray, text);
    QFETCH(bool, crc);
    QFETCH(QByteArray, frame);

    const codec::EncodeResult r = codec::encodeCommand(text, kDefaultStart, crc);
    QCOMPARE(r.error, EncodeError::None);
    QCOMPARE(r.frame.toHex(' '), frame.toHex(' '));
}

// Digits are counted per token, at the blank, slash or end that closes it, and the error tells
// which of these found an odd count. Empty means that no payload byte came out, whatever the text
// held.
void TestCodec::encodeErrors_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<EncodeError>("error");

    QTest::newRow("odd at blank") << QByteArray("010 3") << EncodeError::OddDigitsAtBlank;
    QTest::newRow("odd at slash") << QByteArray("010/") << EncodeError::OddDigitsAtSlash;
    QTest::newRow("odd at end") << QByteArray("010") << EncodeError::OddDigitsAtEnd;
    QTest::newRow("odd at end after good token")
        << QByteArray("01 2") << EncodeError::OddDigitsAtEnd;
    QTest::newRow("first error wins") << QByteArray("1 2/3") << EncodeError::OddDigitsAtBlank;
    QTest::newRow("empty") << QByteArray() << EncodeError::Empty;
    QTest::newRow("blanks only") << QByteArray("    ") << EncodeError::Empty;
    QTest::newRow("lone slash") << QByteArray("/") << EncodeError::Empty;
    QTest::newRow("empty quotes") << QByteArray("\"\"") << EncodeError::Empty;
    QTest::newRow("controls only") << QByteArray("\t\r\n") << EncodeError::Empty;
    QTest::newRow("quote drops the pending digits") << QByteArray("01\"") << EncodeError::Empty;
    QTest::newRow("slash before digits") << QByteArray("/0102") << EncodeError::Empty;
}

void TestCodec::encodeErrors()
{
    QFETCH(QByteArray, text);
    QFETCH(EncodeError, error);
    // With the CRC on, a command without payload must still be refused, not sent as a frame that
    // holds just the CRC.
    for (bool crc : {false, true}) {
        const codec::EncodeResult r = codec::encodeCommand(text, kDefaultStart, crc);
        QCOMPARE(r.error, error);
        QVERIFY(!r.ok());
        QVERIFY2(r.frame.isEmpty(), "an error must give no frame at all");
    }
}

void TestCodec::encodeLongPayloads()
{
    // 300 bytes without CRC: the length byte carries 300 modulo 256.
    const QByteArray payload300(300, '\x11');
    QByteArray frame = codec::encodeCommand(payload300.toHex(), kDefaultStart, false).frame;
    QCOMPARE(frame.size(), 303);
    QCOMPARE(quint8(frame.at(2)), quint8(0x2C));
    QCOMPARE(frame.mid(3), payload300);

    // Exactly at the limit, with and without CRC.
    const QByteArray maxPlain(codec::kMaxPayloadWithCrc, '\xAB');
    // kMaxPayloadWithCrc counts the two CRC bytes in. A command without CRC may fill it entirely;
    // one with CRC has two bytes less, which is why maxCrc is shorter yet gives a frame of the
    // same size.
    frame = codec::encodeCommand(maxPlain.toHex(), kDefaultStart, false).frame;
    QCOMPARE(frame.size(), codec::kMaxFrameSize);
    QCOMPARE(quint8(frame.at(2)), quint8(codec::kMaxPayloadWithCrc & 0xFF));
    const QByteArray maxCrc(codec::kMaxPayloadWithCrc - 2, '\xAB');
    frame = codec::encodeCommand(maxCrc.toHex(), kDefaultStart, true).frame;
    QCOMPARE(frame.size(), codec::kMaxFrameSize);
    // The CRC covers the payload alone, not the start bytes or the length.
    const quint16 crc = bitwiseCrc(maxCrc);
    QCOMPARE(quint8(frame.at(frame.size() - 2)), quint8(crc & 0xFF));
    QCOMPARE(quint8(frame.at(frame.size() - 1)), quint8(crc >> 8));

    // One byte more is refused whole, however it is written.
    struct Case
    {
        QByteArray text;
        bool crc;
    };
    // The first four cases are one byte over: kMaxPayloadWithCrc + 1 plain, or kMaxPayloadWithCrc
    // - 1 plus two CRC bytes. They come as one token, as quoted text and as blank-separated pairs,
    // since the limit applies to the payload and not to the way it is typed.
    const QList<Case> tooLong = {
        {QByteArray(codec::kMaxPayloadWithCrc + 1, '\x22').toHex(), false},
        {QByteArray(codec::kMaxPayloadWithCrc - 1, '\x22').toHex(), true},
        {'"' + QByteArray(codec::kMaxPayloadWithCrc + 1, 'q') + '"', false},
        {QByteArray(codec::kMaxPayloadWithCrc - 1, '\x22').toHex(' '), true},
        // Far too long: a single 100000-digit token, and a huge unclosed quote.
        {QByteArray(100000, '7'), false},
        {'"' + QByteArray(100000, 'z'), true},
    };
    for (const Case &c : tooLong) {
        const codec::EncodeResult r = codec::encodeCommand(c.text, kDefaultStart, c.crc);
        QCOMPARE(r.error, EncodeError::TooLong);
        QVERIFY(r.frame.isEmpty());
    }

    // A token longer than 128 digits is fine as long as the frame fits.
    const QByteArray token(1000, '5');
    frame = codec::encodeCommand(token, kDefaultStart, false).frame;
    QCOMPARE(frame.size(), 503);
    QCOMPARE(frame.mid(3), QByteArray(500, '\x55'));
}

// The texts are pinned word for word, so a changed message needs a change here too. A null and an
// empty QString compare equal, so either will do for None.
void TestCodec::errorMessages()
{
    QCOMPARE(codec::errorMessage(EncodeError::None), QString());
    QCOMPARE(codec::errorMessage(EncodeError::OddDigitsAtBlank), QString("Error1 command!"));
    QCOMPARE(codec::errorMessage(EncodeError::OddDigitsAtSlash), QString("Error2 command!"));
    QCOMPARE(codec::errorMessage(EncodeError::OddDigitsAtEnd), QString("Error3 command!"));
    QCOMPARE(codec::errorMessage(EncodeError::Empty), QString("No thing to send!"));
    QCOMPARE(codec::errorMessage(EncodeError::TooLong),
             QString("Command too long! A frame carries at most 4091 bytes of command with the "
                     "CRC, 4093 without."));
}

// The rows fix this rule: a text over nine bytes is malformed; commas, blanks and non-ASCII bytes
// are skipped; eight characters must remain. Of these the third and fourth form the first start
// byte, the seventh and eighth the second. The first byte goes into the low half, so 0x5A,0xA5
// becomes 0xA55A.
void TestCodec::startBytes_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<int>("value"); // -1: malformed

    QTest::newRow("default") << QByteArray("0x5A,0xA5") << 0xA55A;
    QTest::newRow("0x12,0x34") << QByteArray("0x12,0x34") << 0x3412;
    QTest::newRow("blank instead of comma") << QByteArray("0x12 0x34") << 0x3412;
    QTest::newRow("lower case") << QByteArray("0xab,0xcd") << 0xCDAB;
    QTest::newRow("no separator") << QByteArray("0x120x34") << 0x3412;
    QTest::newRow("prefix characters not looked at") << QByteArray("ff12,9934") << 0x3412;
    QTest::newRow("stops after 8 collected") << QByteArray("0x120x34z") << 0x3412;
    QTest::newRow("rest not examined") << QByteArray("0x120x345") << 0x3412;
    QTest::newRow("x as a digit converts to 0") << QByteArray("0x1x,0xx4") << 0x0400;
    QTest::newRow("too few") << QByteArray("5A,A5") << -1;
    QTest::newRow("empty") << QByteArray() << -1;
    QTest::newRow("seven collected") << QByteArray("0x5A,0xA") << -1;
    // Skipping the comma and the blank would leave exactly eight characters, so it is the length
    // of ten that refuses this text.
    QTest::newRow("ten bytes") << QByteArray("0x5A, 0xA5") << -1;
    QTest::newRow("long garbage") << QByteArray(1000, 'x') << -1;
    QTest::newRow("non-ascii skipped") << QByteArray("0x5A\xC3"
                                                     "0xA5")
                                       << 0xA55A;
    QTest::newRow("ten bytes with non-ascii") << QByteArray("0x5A\xC3\xA9"
                                                            "0xA5")
                                              << -1;
}

void TestCodec::startBytes()
{
    QFETCH(QByteArray, text);
    QFETCH(int, value);
    const std::optional<quint16> parsed = codec::parseStartBytes(text);
    if (value < 0) {
        QVERIFY2(!parsed, qPrintable(QString("parsed as %1").arg(parsed.value_or(0), 0, 16)));
    } else {
        QVERIFY(parsed.has_value());
        QCOMPARE(int(*parsed), value);
    }

    // Every frame starts with the parsed value's low byte, or with the fallback A5 5A.
    const quint16 start = parsed.value_or(codec::kFallbackStartBytes);
    const QByteArray frame = codec::encodeCommand("01", start, false).frame;
    if (value < 0)
        QCOMPARE(frame.left(2), hex("A55A"));
    QCOMPARE(quint8(frame.at(0)), quint8(start & 0xFF));
    QCOMPARE(quint8(frame.at(1)), quint8(start >> 8));
}

void TestCodec::startPattern()
{
    QCOMPARE(codec::startPattern(0xA55A), QString("5A A5"));
    QCOMPARE(codec::startPattern(codec::kFallbackStartBytes), QString("A5 5A"));
    QCOMPARE(codec::startPattern(0x0102), QString("02 01"));
    // The pattern is how a frame's hex text begins.
    const QByteArray frame = codec::encodeCommand("AB", 0x3412, true).frame;
    QVERIFY(codec::hexBytes(frame).startsWith(codec::startPattern(0x3412)));
}

// The two places are not alike: a non-digit in the high place clears that half alone, one in the
// low place clears the whole byte. So x5 is 05, but Fx is 00 and not F0. The characters / : @ G g
// sit directly beside the digit ranges in ASCII and catch a range that is one too wide.
void TestCodec::hexPair_data()
{
    QTest::addColumn<char>("high");
    QTest::addColumn<char>("low");
    QTest::addColumn<int>("byte");

    QTest::newRow("00") << '0' << '0' << 0x00;
    QTest::newRow("9F") << '9' << 'F' << 0x9F;
    QTest::newRow("af") << 'a' << 'f' << 0xAF;
    QTest::newRow("Ab") << 'A' << 'b' << 0xAB;
    QTest::newRow("non-digit high counts 0") << 'x' << '5' << 0x05;
    QTest::newRow("G high") << 'G' << 'F' << 0x0F;
    QTest::newRow("non-digit low gives 0") << 'F' << 'x' << 0x00;
    QTest::newRow("both non-digit") << '/' << ':' << 0x00;
    QTest::newRow("g low") << '1' << 'g' << 0x00;
    QTest::newRow("@ low") << '1' << '@' << 0x00;
}

void TestCodec::hexPair()
{
    QFETCH(char, high);
    QFETCH(char, low);
    QFETCH(int, byte);
    QCOMPARE(int(codec::hexPairToByte(high, low)), byte);
}

void TestCodec::crcKnownValues()
{
    // 123456789 is the customary check input for CRC variants; 0x4B37 is the MODBUS result.
    QCOMPARE(codec::crc16(QByteArray("123456789")), quint16(0x4B37));
    QCOMPARE(codec::crc16(QByteArray()), quint16(0xFFFF));
    QCOMPARE(codec::crc16(nullptr, 0), quint16(0xFFFF));
    QCOMPARE(codec::crc16(hex("010300000001")), quint16(0x0A84));
}

void TestCodec::crcMatchesBitwiseReference()
{
    // The fixed seed gives the same data on each run, so a mismatch can be reproduced.
    QRandomGenerator rng(20240611);
    for (int n = 0; n < 4000; ++n) {
        const int len = rng.bounded(0, 300);
        QByteArray data(len, Qt::Uninitialized);
        for (int k = 0; k < len; ++k)
            data[k] = char(rng.bounded(256));
        const quint16 expected = bitwiseCrc(data);
        if (codec::crc16(data) != expected)
            QFAIL(qPrintable(QString("mismatch over %1").arg(QString(data.toHex()))));
    }
    // Every single byte value, which walks both tables entirely.
    for (int b = 0; b < 256; ++b) {
        const QByteArray one(1, char(b));
        QCOMPARE(codec::crc16(one), bitwiseCrc(one));
    }
}

// Pairs are taken by position. 01030 has the pairs 01 and 03 and a last 0 without partner; in "0
// 01" the pair of 0 and blank gives 00, and 01 gives 01.
void TestCodec::crcOfHexText_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("crc");

    QTest::newRow("modbus read") << "010300000001" << 0x0A84;
    QTest::newRow("empty") << "" << 0xFFFF;
    QTest::newRow("one character") << "1" << 0xFFFF;
    QTest::newRow("odd last ignored") << "01030" << int(bitwiseCrc(hex("0103")));
    QTest::newRow("lower case") << "ab" << int(bitwiseCrc(hex("AB")));
    QTest::newRow("blanks not skipped") << "0 01" << int(bitwiseCrc(QByteArray("\x00\x01", 2)));
    QTest::newRow("non-digits pair rule") << "x5G1" << int(bitwiseCrc(hex("0501")));
}

void TestCodec::crcOfHexText()
{
    QFETCH(QString, text);
    QFETCH(int, crc);
    QCOMPARE(int(codec::crcOfHexText(text)), crc);
}

void TestCodec::hexBytes_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("text");

    QTest::newRow("start and length") << hex("5AA503") << "5A A5 03 ";
    QTest::newRow("small byte padded") << hex("0A") << "0A ";
    QTest::newRow("empty") << QByteArray() << "";
    QTest::newRow("extremes") << hex("00FF7F80") << "00 FF 7F 80 ";
}

void TestCodec::hexBytes()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, text);
    QCOMPARE(codec::hexBytes(bytes), text);
    QCOMPARE(
        codec::hexBytes(reinterpret_cast<const unsigned char *>(bytes.constData()), bytes.size()),
        text);
    QCOMPARE(codec::hexBytes(reinterpret_cast<const unsigned char *>(bytes.constData()), -1),
             QString());
}

// Reading back is strict, unlike hexPairToByte, which turns a non-digit into 0. "5A A5" with a
// line feed at its end has the right length, six, so the character in the blank's place has to be
// checked too. Empty text is valid and gives an empty array, not a missing one.
void TestCodec::bytesOfHexText_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("hexForm");
    QTest::addColumn<QByteArray>("bytes");

    QTest::newRow("frame") << "5A A5 03 " << true << hex("5AA503");
    QTest::newRow("extremes") << "00 FF 7F 80 " << true << hex("00FF7F80");
    QTest::newRow("empty") << "" << true << QByteArray();
    // Anything hexBytes would not have made is not hex text.
    QTest::newRow("lower case") << "5a A5 " << false << QByteArray();
    QTest::newRow("last blank missing") << "5A A5" << false << QByteArray();
    QTest::newRow("line feed for a blank") << "5A A5\n" << false << QByteArray();
    QTest::newRow("line feed inside") << "5A A5 \n03 " << false << QByteArray();
    QTest::newRow("not a digit") << "5G " << false << QByteArray();
    QTest::newRow("two blanks") << "5A  A5 " << false << QByteArray();
}

void TestCodec::bytesOfHexText()
{
    QFETCH(QString, text);
    QFETCH(bool, hexForm);
    QFETCH(QByteArray, bytes);
    const std::optional<QByteArray> got = codec::bytesOfHexText(text);
    QCOMPARE(got.has_value(), hexForm);
    if (hexForm) {
        QCOMPARE(*got, bytes);
        QCOMPARE(codec::hexBytes(*got), text);
    }
}

// The width is a minimum: shorter numbers get leading zeros, longer ones are not cut. The u suffix
// matters, as Qt Test rejects a value whose type differs from the column's quint32.
void TestCodec::hexNumber_data()
{
    QTest::addColumn<quint32>("value");
    QTest::addColumn<int>("width");
    QTest::addColumn<QString>("text");

    QTest::newRow("0") << 0u << 2 << "00";
    QTest::newRow("10") << 10u << 2 << "0A";
    QTest::newRow("0x84") << 0x84u << 2 << "84";
    QTest::newRow("not cut") << 0x123u << 2 << "123";
    QTest::newRow("wide") << 0xABu << 6 << "0000AB";
    QTest::newRow("zero width") << 0xBEEFu << 0 << "BEEF";
    QTest::newRow("max") << 0xFFFFFFFFu << 2 << "FFFFFFFF";
}

void TestCodec::hexNumber()
{
    QFETCH(quint32, value);
    QFETCH(int, width);
    QFETCH(QString, text);
    QCOMPARE(codec::hexNumber(value, width), text);
}

// An opening parenthesis or a non-ASCII character ends the scan, so digits after it are lost.
// Controls, blanks and the other marks below + in ASCII are dropped and the scan goes on. What
// stays starts at +, which keeps the ++ of a delay and the commas.
void TestCodec::strip_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("stripped");

    QTest::newRow("remark") << "01 03 00 (read)"
                            << "010300";
    QTest::newRow("delay") << "++1000"
                           << "++1000";
    QTest::newRow("commas kept") << "System,0x01,,03"
                                 << "System,0x01,,03";
    QTest::newRow("starts with paren") << "(x) 01"
                                       << "";
    QTest::newRow("starts non-ascii") << QString::fromUtf8("\xC3\xA9"
                                                           "01")
                                      << "";
    QTest::newRow("non-ascii later") << QString::fromUtf8("01 02\xE4\xB8\xAD"
                                                          "03")
                                     << "0102";
    QTest::newRow("controls and marks dropped") << "\t0!1\"#$%&')*\r\n"
                                                << "01";
    QTest::newRow("DEL kept") << QString("a\x7F"
                                         "b")
                              << QString("a\x7F"
                                         "b");
    QTest::newRow("empty") << ""
                           << "";
    QTest::newRow("closing paren dropped, scan goes on") << "0)1"
                                                         << "01";
    // Outside the basic plane a character takes two UTF-16 units; the first of them already ends
    // the scan, so the 2 is not reached.
    QTest::newRow("surrogate pair ends") << QString::fromUtf8("1\xF0\x9F\x98\x80"
                                                              "2")
                                         << "1";
}

void TestCodec::strip()
{
    QFETCH(QString, text);
    QFETCH(QString, stripped);
    QCOMPARE(codec::stripCommandText(text), stripped);
}

// The tests run without an application object. The .moc include must follow because a class with
// Q_OBJECT is defined in this .cpp.
QTEST_APPLESS_MAIN(TestCodec)
#include "tst_codec.moc"
