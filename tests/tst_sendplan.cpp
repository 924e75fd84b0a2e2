// The plain rules of sending: cutting a run of frames into log rows, choosing loop rows, and the
// grouped loop plan.

#include "commandrow/commandrow.h"
#include "send/sendplan.h"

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
        if (e.kind == LoopEntry::Kind::Delay) {
            parts << QStringLiteral("D%1").arg(e.delayMs);
        } else {
            QStringList sizes;
            for (const int size : e.frameSizes)
                sizes << QString::number(size);
            parts << QStringLiteral("G[%1](%2)")
                         .arg(QString::fromLatin1(e.frames.toHex()), sizes.join(QLatin1Char(',')));
        }
    }
    return parts.join(QLatin1Char(' '));
}

// The hex text of each row of a run, cut by the rows' sizes.
QStringList rowTexts(const QByteArray &run, const QVector<int> &rowSizes)
{
    QStringList texts;
    int at = 0;
    for (const int size : rowSizes) {
        texts << hex(run.mid(at, size).toHex().constData());
        at += size;
    }
    return texts;
}
} // namespace

class TestSendPlan : public QObject
{
    Q_OBJECT

private slots:
    void rowSizesOfRun_data();
    void rowSizesOfRun();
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

void TestSendPlan::rowSizesOfRun_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QVector<int>>("sizes");
    QTest::addColumn<QStringList>("pieces");

    QTest::newRow("one frame") << hex("5AA5020103") << QVector<int>{5}
                               << QStringList{hex("5AA5020103")};
    QTest::newRow("three frames") << hex("5AA5010A5AA5020B0C5AA5010D") << QVector<int>{4, 5, 4}
                                  << QStringList{hex("5AA5010A"), hex("5AA5020B0C"),
                                                 hex("5AA5010D")};
    // A write register of 0x5AA5, then a read: the start bytes in the first payload do not
    // cut it.
    QTest::newRow("start bytes in a payload")
        << hex("5AA508010600015AA522D15AA508010300000001840A") << QVector<int>{11, 11}
        << QStringList{hex("5AA508010600015AA522D1"), hex("5AA508010300000001840A")};
    // A CRC that happens to be the start bytes.
    QTest::newRow("start bytes as the CRC")
        << hex("5AA50701030200005AA55AA5010A") << QVector<int>{10, 4}
        << QStringList{hex("5AA50701030200005AA5"), hex("5AA5010A")};
    // A payload over 255 bytes: its length byte is modulo 256, its size is what it was built
    // with.
    QTest::newRow("length byte modulo 256")
        << hex("5AA501") + QString(hex("AA")).repeated(257) + hex("5AA5010B")
        << QVector<int>{260, 4}
        << QStringList{hex("5AA501") + QString(hex("AA")).repeated(257), hex("5AA5010B")};
    // Start bytes changed while frames were gathered: the sizes still hold.
    QTest::newRow("older start bytes first") << hex("1234010A5AA5010B") << QVector<int>{4, 4}
                                             << QStringList{hex("1234010A"), hex("5AA5010B")};
    QTest::newRow("empty") << QString() << QVector<int>{} << QStringList{};
    QTest::newRow("empty with sizes") << QString() << QVector<int>{4} << QStringList{};
    // Every byte is logged: what the sizes leave over is one more row ...
    QTest::newRow("bytes past the sizes")
        << hex("5AA5010A0B0C") << QVector<int>{4} << QStringList{hex("5AA5010A"), hex("0B0C")};
    QTest::newRow("no sizes") << hex("5AA5010A") << QVector<int>{} << QStringList{hex("5AA5010A")};
    // ... sizes past the run are cut short, and sizes of 0 or less give no row.
    QTest::newRow("sizes past the run") << hex("5AA5010A5AA5") << QVector<int>{4, 9, 4}
                                        << QStringList{hex("5AA5010A"), hex("5AA5")};
    QTest::newRow("zero and negative sizes") << hex("5AA5010A5AA5010B") << QVector<int>{0, 4, -3, 4}
                                             << QStringList{hex("5AA5010A"), hex("5AA5010B")};
}

void TestSendPlan::rowSizesOfRun()
{
    QFETCH(QString, text);
    QFETCH(QVector<int>, sizes);
    QFETCH(QStringList, pieces);
    const QByteArray run = QByteArray::fromHex(text.remove(QLatin1Char(' ')).toLatin1());
    const QVector<int> rows = sending::rowSizesOfRun(run.size(), sizes);
    QCOMPARE(rowTexts(run, rows), pieces);
}

void TestSendPlan::splitKeepsEveryByte()
{
    // Runs with start bytes sprinkled everywhere, cut by sizes of every kind: the rows must
    // cover the run exactly, and no row is empty.
    QByteArray bytes;
    for (int i = 0; i < 600; ++i)
        bytes.append(char((i % 7 == 0) ? 0x5A : (i % 7 == 1) ? 0xA5 : i));
    const QVector<int> sizes{3, 0, 260, 5, -1, 40, 700};
    for (int len = 0; len <= bytes.size(); len += 37) {
        for (int used = 0; used <= sizes.size(); ++used) {
            const QVector<int> rows = sending::rowSizesOfRun(len, sizes.mid(0, used));
            int covered = 0;
            for (const int size : rows) {
                QVERIFY2(size > 0, qPrintable(QString::number(size)));
                covered += size;
            }
            QCOMPARE(covered, len);
        }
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
    QTest::newRow("commands join one group") << QStringList{"0102", "03"} << "G[010203](2,1)";
    QTest::newRow("delay between") << QStringList{"0a", "++500", "0b"} << "G[0a](1) D500 G[0b](1)";
    QTest::newRow("delay first") << QStringList{"++20", "0a", "0b"} << "G[]() D20 G[0a0b](1,1)";
    QTest::newRow("delay last") << QStringList{"0a", "++7"} << "G[0a](1) D7 G[]()";
    QTest::newRow("two delays") << QStringList{"++1", "++2"} << "G[]() D1 G[]() D2 G[]()";
    QTest::newRow("bare prefix adds nothing") << QStringList{"0a", "++", "0b"} << "G[0a0b](1,1)";
    QTest::newRow("no frame adds nothing") << QStringList{"0a", "x", "0b"} << "G[0a0b](1,1)";
    QTest::newRow("nothing") << QStringList{} << "G[]()";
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
    QCOMPARE(plan[0], LoopEntry::group(QByteArray::fromHex("2b0102"), {3}));
    QCOMPARE(plan[1], LoopEntry::delay(30));
    QCOMPARE(plan[2], LoopEntry::group(QByteArray::fromHex("2b2b03"), {3}));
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
    QCOMPARE(plan.first().frameSizes, QVector<int>(40, 300));
    QCOMPARE(plan[400], LoopEntry::group(QByteArray(1, char(199)), {1}));
}

QTEST_APPLESS_MAIN(TestSendPlan)
#include "tst_sendplan.moc"
