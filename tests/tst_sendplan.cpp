// The plain rules of sending: cutting a run of frames for the log, choosing loop rows, and the
// grouped loop plan.

#include "send/sendplan.h"
#include "table/commandrow.h"

#include <QtTest>

using sending::LoopEntry;
using sending::LoopPlan;

Q_DECLARE_METATYPE(LoopPlan)

namespace {
// Hex text as the log shows it: "5A A5 03 " for the bytes 5A A5 03.
QString hex(const char *compact)
{
    const QByteArray bytes = QByteArray::fromHex(compact);
    QString text;
    for (const char b : bytes)
        text += QStringLiteral("%1 ").arg(quint8(b), 2, 16, QLatin1Char('0')).toUpper();
    return text;
}

// Test stand-in for the frame codec: the text is compact hex; "x" gives no frame.
QByteArray fakeFrame(const QString &text)
{
    if (text == QLatin1String("x"))
        return {};
    return QByteArray::fromHex(text.toLatin1());
}

QString describe(const LoopPlan &plan)
{
    QStringList parts;
    for (const LoopEntry &e : plan) {
        if (e.kind == LoopEntry::Kind::Delay)
            parts << QStringLiteral("D%1").arg(e.delayMs);
        else
            parts << QStringLiteral("G[%1]").arg(QString::fromLatin1(e.frames.toHex()));
    }
    return parts.join(QLatin1Char(' '));
}
} // namespace

class TestSendPlan : public QObject
{
    Q_OBJECT

private slots:
    void splitFrameRun_data();
    void splitFrameRun();
    void splitKeepsEveryByte();
    void isLoopCommand_data();
    void isLoopCommand();
    void delayText_data();
    void delayText();
    void buildLoopPlan_data();
    void buildLoopPlan();
    void groupStartingWithPlusIsNotADelay();
    void planHasNoFixedLimit();
};

void TestSendPlan::splitFrameRun_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<QStringList>("pieces");

    QTest::newRow("one frame") << hex("5AA5020103") << "5A A5" << QStringList{hex("5AA5020103")};
    QTest::newRow("three frames") << hex("5AA5010A5AA5020B0C5AA5010D") << "5A A5"
                                  << QStringList{hex("5AA5010A"), hex("5AA5020B0C"),
                                                 hex("5AA5010D")};
    // Start bytes inside a payload, from the frame's fourth byte on, cut it there.
    QTest::newRow("pattern in payload")
        << hex("5AA504015AA502") << "5A A5" << QStringList{hex("5AA50401"), hex("5AA502")};
    // The length byte and the first payload byte never start a new frame.
    QTest::newRow("pattern at length byte")
        << hex("5AA55AA501") << "5A A5" << QStringList{hex("5AA55AA501")};
    QTest::newRow("no pattern: one row")
        << hex("A55A020103") << "5A A5" << QStringList{hex("A55A020103")};
    QTest::newRow("empty") << QString() << "5A A5" << QStringList{};
    // Start bytes changed while frames were gathered: the first frames carry the old ones.
    QTest::newRow("older start bytes first")
        << hex("1234010A5AA5010B") << "5A A5" << QStringList{hex("1234010A"), hex("5AA5010B")};
    // A length byte that does not match (payload over 255 bytes): the tail still shows.
    QTest::newRow("last length byte too small")
        << hex("5AA5010A5AA5000B0C0D0E") << "5A A5"
        << QStringList{hex("5AA5010A"), hex("5AA5000B0C0D0E")};
    QTest::newRow("other start bytes") << hex("12340101123401025AA5") << "12 34"
                                       << QStringList{hex("12340101"), hex("123401025AA5")};
}

void TestSendPlan::splitFrameRun()
{
    QFETCH(QString, text);
    QFETCH(QString, pattern);
    QFETCH(QStringList, pieces);
    QCOMPARE(sending::splitFrameRun(QByteArray::fromHex(text.toLatin1()),
                                    QByteArray::fromHex(pattern.toLatin1())),
             pieces);
}

void TestSendPlan::splitKeepsEveryByte()
{
    // Runs with start bytes sprinkled everywhere: the pieces joined must give the run back.
    QByteArray bytes;
    for (int i = 0; i < 600; ++i)
        bytes.append(char((i % 7 == 0) ? 0x5A : (i % 7 == 1) ? 0xA5 : i));
    for (int len = 0; len <= bytes.size(); len += 37) {
        QString text;
        for (const char b : bytes.left(len))
            text += QStringLiteral("%1 ").arg(quint8(b), 2, 16, QLatin1Char('0')).toUpper();
        const QStringList pieces =
            sending::splitFrameRun(bytes.left(len), QByteArray::fromHex("5AA5"));
        QCOMPARE(pieces.join(QString()), text);
        for (const QString &p : pieces)
            QVERIFY2(!p.isEmpty() && p.size() % 3 == 0, qPrintable(p));
    }
}

void TestSendPlan::isLoopCommand_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("taken");
    QTest::newRow("command") << "010300000001" << true;
    QTest::newRow("three digits") << "010" << true;
    QTest::newRow("two digits") << "01" << false;
    QTest::newRow("empty") << "" << false;
    QTest::newRow("bare delay") << "++" << false;
    QTest::newRow("delay 500") << "++500" << true;
    QTest::newRow("short delay") << "++12" << true;
    QTest::newRow("one-digit delay") << "++5" << true;
    QTest::newRow("blanks and slash do not count") << "0 1 / " << false;
    QTest::newRow("letters count") << "abc" << true;
}

void TestSendPlan::isLoopCommand()
{
    QFETCH(QString, text);
    QFETCH(bool, taken);
    QCOMPARE(sending::isLoopCommand(text), taken);
}

void TestSendPlan::delayText_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("prefixed");
    QTest::addColumn<bool>("delay");
    QTest::addColumn<int>("ms");
    QTest::newRow("++500") << "++500" << true << true << 500;
    QTest::newRow("++ alone") << "++" << true << false << 0;
    QTest::newRow("not a number") << "++5A" << true << true << 0;
    QTest::newRow("negative") << "++-20" << true << true << -20;
    QTest::newRow("too big") << "++99999999999" << true << true << 0;
    QTest::newRow("one plus") << "+500" << false << false << 0;
    QTest::newRow("command") << "0103" << false << false << 0;
}

void TestSendPlan::delayText()
{
    QFETCH(QString, text);
    QFETCH(bool, prefixed);
    QFETCH(bool, delay);
    QFETCH(int, ms);
    QCOMPARE(commandrow::isDelayRow(text), prefixed);
    QCOMPARE(commandrow::isDelayWithPause(text), delay);
    if (delay)
        QCOMPARE(commandrow::delayMilliseconds(text), ms);
}

void TestSendPlan::buildLoopPlan_data()
{
    QTest::addColumn<QStringList>("texts");
    QTest::addColumn<QString>("plan");
    QTest::newRow("commands join one group") << QStringList{"0102", "03"} << "G[010203]";
    QTest::newRow("delay between") << QStringList{"0a", "++500", "0b"} << "G[0a] D500 G[0b]";
    QTest::newRow("delay first") << QStringList{"++20", "0a", "0b"} << "G[] D20 G[0a0b]";
    QTest::newRow("delay last") << QStringList{"0a", "++7"} << "G[0a] D7 G[]";
    QTest::newRow("two delays") << QStringList{"++1", "++2"} << "G[] D1 G[] D2 G[]";
    QTest::newRow("bare prefix adds nothing") << QStringList{"0a", "++", "0b"} << "G[0a0b]";
    QTest::newRow("no frame adds nothing") << QStringList{"0a", "x", "0b"} << "G[0a0b]";
    QTest::newRow("nothing") << QStringList{} << "G[]";
}

void TestSendPlan::buildLoopPlan()
{
    QFETCH(QStringList, texts);
    QFETCH(QString, plan);
    QCOMPARE(describe(sending::buildLoopPlan(texts, fakeFrame)), plan);
}

void TestSendPlan::groupStartingWithPlusIsNotADelay()
{
    // Start bytes "+" (0x2B) first: a frame group that begins with '+' keeps its kind.
    const LoopPlan plan = sending::buildLoopPlan({"2b0102", "++30", "2b2b03"}, fakeFrame);
    QCOMPARE(plan.size(), 3);
    QCOMPARE(plan[0], LoopEntry::group(QByteArray::fromHex("2b0102")));
    QCOMPARE(plan[1], LoopEntry::delay(30));
    QCOMPARE(plan[2], LoopEntry::group(QByteArray::fromHex("2b2b03")));
}

void TestSendPlan::planHasNoFixedLimit()
{
    // Far past 64 entries and 4096 bytes per group.
    QStringList texts;
    QByteArray expectedFirstGroup;
    const QString bigFrame = QString(QStringLiteral("ab")).repeated(300);
    for (int i = 0; i < 40; ++i) {
        texts << bigFrame;
        expectedFirstGroup += QByteArray(300, char(0xAB));
    }
    for (int i = 0; i < 200; ++i)
        texts << QStringLiteral("++%1").arg(i)
              << QStringLiteral("%1").arg(i % 256, 2, 16, QLatin1Char('0'));
    const LoopPlan plan = sending::buildLoopPlan(texts, fakeFrame);
    QCOMPARE(plan.size(), 401);
    QCOMPARE(plan.first().frames.size(), 12000);
    QCOMPARE(plan.first().frames, expectedFirstGroup);
    QCOMPARE(plan[399], LoopEntry::delay(199));
    QCOMPARE(plan[400], LoopEntry::group(QByteArray(1, char(199))));
}

QTEST_APPLESS_MAIN(TestSendPlan)
#include "tst_sendplan.moc"
