// Expected replies as a row carries them: the pattern read, written back and matched, and the
// remark that holds it in a command file found among other remarks and replaced.
#include "commandrow/expectation.h"

#include <QtTest>

using namespace commandrow;

// Checks reply patterns on their own first, then the remarks that carry them in command text. Each
// slot ending in _data fills a table, and Qt Test runs the slot of the same name without that
// ending once per row, so the column names and types must agree with the QFETCH calls. Accepted
// patterns and remarks are also written out and read again, which ties the writer to the parser.
// The class has no fields, so no row depends on an earlier one.
class TestExpectation : public QObject
{
    Q_OBJECT

private slots:
    void pattern_data();
    void pattern();
    void badPattern_data();
    void badPattern();
    void remark_data();
    void remark();
    void replaceRemark_data();
    void replaceRemark();
};

void TestExpectation::pattern_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("written");
    QTest::addColumn<QByteArray>("payload");
    QTest::addColumn<bool>("matches");

    const QByteArray reply = QByteArray::fromHex("0103020005");
    QTest::newRow("exact") << "01 03 02 00 05"
                           << "01 03 02 00 05" << reply << true;
    QTest::newRow("one byte differs") << "01 03 02 00 06"
                                      << "01 03 02 00 06" << reply << false;
    QTest::newRow("wildcards") << "01 03 02 ?? ??"
                               << "01 03 02 ?? ??" << reply << true;
    QTest::newRow("wildcard does not fix the length")
        << "01 03 02 ?? ??"
        << "01 03 02 ?? ??" << QByteArray::fromHex("01030200") << false;
    // Without a star the pattern must cover the whole reply; here 00 05 is left over.
    QTest::newRow("reply longer than the pattern") << "01 03 02"
                                                   << "01 03 02" << reply << false;
    QTest::newRow("final star takes the rest") << "01 03 *"
                                               << "01 03 *" << reply << true;
    QTest::newRow("final star takes nothing") << "01 03 02 00 05 *"
                                              << "01 03 02 00 05 *" << reply << true;
    // The star may stand for zero bytes, so even an empty reply matches.
    QTest::newRow("star alone") << "*"
                                << "*" << QByteArray() << true;
    // Fails twice over: the second byte is 83 instead of 03, and three bytes cannot fill five
    // places.
    QTest::newRow("exception reply") << "01 03 02 ?? ??"
                                     << "01 03 02 ?? ??" << QByteArray::fromHex("018302") << false;
    QTest::newRow("no blanks, lower case")
        << "0103ab??*"
        << "01 03 AB ?? *" << QByteArray::fromHex("0103abff77") << true;
    QTest::newRow("blanks around") << "  01\t03  "
                                   << "01 03" << QByteArray::fromHex("0103") << true;
    // Where char is signed, FF and 80 are negative in a QByteArray, so a comparison with unsigned
    // values would miss them.
    QTest::newRow("a byte above 7F") << "FF 80"
                                     << "FF 80" << QByteArray::fromHex("ff80") << true;
}

void TestExpectation::pattern()
{
    QFETCH(QString, text);
    QFETCH(QString, written);
    QFETCH(QByteArray, payload);
    QFETCH(bool, matches);

    ReplyPattern pattern;
    QString error;
    QVERIFY2(ReplyPattern::parse(text, &pattern, &error), qPrintable(error));
    QCOMPARE(pattern.text(), written);
    QCOMPARE(pattern.matches(payload), matches);
    // What is written reads back as the same pattern.
    ReplyPattern again;
    QVERIFY(ReplyPattern::parse(written, &again));
    QVERIFY(again == pattern);
}

void TestExpectation::badPattern_data()
{
    QTest::addColumn<QString>("text");
    QTest::newRow("empty") << "";
    QTest::newRow("blanks") << "   ";
    QTest::newRow("odd digit") << "01 0";
    // Blanks may separate pairs but not split one: this is two lone digits, not 01.
    QTest::newRow("digits parted") << "0 1";
    QTest::newRow("half wildcard") << "0?";
    QTest::newRow("not hex") << "0G";
    QTest::newRow("star inside") << "01 * 02";
    // Each pair is valid by itself, so only the length, one byte over the limit, can cause the
    // refusal.
    QTest::newRow("too long") << QString("00").repeated(kMaxPatternBytes + 1);
}

void TestExpectation::badPattern()
{
    QFETCH(QString, text);
    ReplyPattern pattern;
    // Starts from a valid pattern, so that a refused parse which cleared it would show in the last
    // check.
    QVERIFY(ReplyPattern::parse(QStringLiteral("01"), &pattern));
    QString error;
    QVERIFY(!ReplyPattern::parse(text, &pattern, &error));
    QVERIFY(!error.isEmpty());
    // A refused text leaves the pattern as it was.
    QCOMPARE(pattern.text(), QStringLiteral("01"));
}

void TestExpectation::remark_data()
{
    QTest::addColumn<QString>("remarks");
    QTest::addColumn<bool>("found");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<int>("withinMs");

    QTest::newRow("with a time") << "(expect 01 03 02 ?? ?? within 200)" << true << true
                                 << "01 03 02 ?? ??" << 200;
    QTest::newRow("default time") << "(expect 01 03)" << true << true << "01 03" << kDefaultReplyMs;
    QTest::newRow("ms and case") << "( EXPECT 01 * Within 20 ms )" << true << true << "01 *" << 20;
    QTest::newRow("among other remarks")
        << "(read the level) (expect 01 within 5) (v2)" << true << true << "01" << 5;
    QTest::newRow("no expectation") << "(read the level)" << false << false << "" << 0;
    // The keyword must be a whole word: "expected" shares its first six letters and is still a
    // free remark.
    QTest::newRow("a word that only begins so")
        << "(expected to fail)" << false << false << "" << 0;
    // From here on the remark is found but not valid, which keeps a broken expectation apart from
    // none at all. The pattern and time columns of such rows are not compared.
    QTest::newRow("bad pattern") << "(expect 0G)" << true << false << "" << 0;
    QTest::newRow("no pattern") << "(expect within 20)" << true << false << "" << 0;
    QTest::newRow("zero time") << "(expect 01 within 0)" << true << false << "" << 0;
    // The number exceeds a 32-bit int (at most 2147483647), so it must be refused, not wrapped
    // into some other time.
    QTest::newRow("time too long") << "(expect 01 within 99999999999)" << true << false << "" << 0;
    QTest::newRow("never closed") << "(expect 01 03" << true << false << "" << 0;
}

void TestExpectation::remark()
{
    QFETCH(QString, remarks);
    QFETCH(bool, found);
    QFETCH(bool, valid);
    QFETCH(QString, pattern);
    QFETCH(int, withinMs);

    const ExpectRemark read = findExpectation(remarks);
    QCOMPARE(read.found, found);
    QCOMPARE(read.valid, valid);
    // An error text is due in just one case, found but not valid; a row without an expectation
    // must leave it empty.
    QCOMPARE(read.error.isEmpty(), valid || !found);
    if (valid) {
        QCOMPARE(read.expectation.pattern.text(), pattern);
        QCOMPARE(read.expectation.withinMs, withinMs);
        // The remark it writes reads back as itself.
        const ExpectRemark again = findExpectation(read.expectation.remark());
        QVERIFY(again.valid);
        QVERIFY(again.expectation == read.expectation);
    }
}

void TestExpectation::replaceRemark_data()
{
    QTest::addColumn<QString>("remarks");
    QTest::addColumn<bool>("set");
    QTest::addColumn<QString>("expected");

    QTest::newRow("none, set") << "" << true << "(expect 01 ?? within 200)";
    QTest::newRow("none, taken out") << "" << false << "";
    QTest::newRow("replaced") << "(expect 02 within 9)" << true << "(expect 01 ?? within 200)";
    QTest::newRow("taken out") << "(expect 02 within 9)" << false << "";
    QTest::newRow("free remark kept, set in front")
        << "(read the level)" << true << "(expect 01 ?? within 200) (read the level)";
    // The new remark takes the old one's position between its neighbours, whereas with nothing to
    // replace it goes in front.
    QTest::newRow("replaced in its place")
        << "(a) (expect 02) (b)" << true << "(a) (expect 01 ?? within 200) (b)";
    // One of the two blanks around the removed remark goes too, leaving a single one between (a)
    // and (b).
    QTest::newRow("taken out between others") << "(a) (expect 02) (b)" << false << "(a) (b)";
    // The old remark is recognised although its pattern cannot be read; otherwise it would stay
    // behind the new one.
    QTest::newRow("a bad one is replaced")
        << "(expect 0G) (b)" << true << "(expect 01 ?? within 200) (b)";
}

void TestExpectation::replaceRemark()
{
    QFETCH(QString, remarks);
    QFETCH(bool, set);
    QFETCH(QString, expected);

    Expectation expectation;
    QVERIFY(ReplyPattern::parse(QStringLiteral("01 ??"), &expectation.pattern));
    expectation.withinMs = 200;
    // A null pointer asks for removal, so the expectation built above counts only in rows where
    // set is true.
    QCOMPARE(withExpectation(remarks, set ? &expectation : nullptr), expected);
}

QTEST_GUILESS_MAIN(TestExpectation)
#include "tst_expectation.moc"
