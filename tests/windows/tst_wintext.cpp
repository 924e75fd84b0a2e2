// Saved text files on Windows, whose locale encoding is a code page: what is saved must read
// back as the same text (the reader takes UTF-8, else GBK), and a GBK locale still writes GBK.
#include "files/commandfile.h"
#include "files/textsave.h"

#include <QTemporaryDir>
#include <QTextCodec>
#include <QtTest>

class TestWinText : public QObject
{
    Q_OBJECT

private slots:
    void cleanup() { QTextCodec::setCodecForLocale(nullptr); }
    void savedLinesReadBack_data();
    void savedLinesReadBack();
};

void TestWinText::savedLinesReadBack_data()
{
    QTest::addColumn<QByteArray>("locale");
    QTest::addColumn<QString>("line");
    QTest::addColumn<QByteArray>("encoding"); ///< how the file is expected to be written

    const QString chinese = QString::fromUtf8("\xE8\xAF\xBB\xE5\x8F\x96,01 03"); // "read"
    const QString latin = QString::fromUtf8("caf\xC3\xA9,01 03");
    QTest::newRow("GBK locale, Chinese") << QByteArray("GBK") << chinese << QByteArray("GBK");
    QTest::newRow("GBK locale, ASCII")
        << QByteArray("GBK") << QStringLiteral("read,01 03") << QByteArray("GBK");
    // Code page 1252 bytes of "é" are neither UTF-8 nor the same text in GBK.
    QTest::newRow("1252 locale, accent")
        << QByteArray("windows-1252") << latin << QByteArray("UTF-8");
    // Code page 1252 cannot hold Chinese at all.
    QTest::newRow("1252 locale, Chinese")
        << QByteArray("windows-1252") << chinese << QByteArray("UTF-8");
}

void TestWinText::savedLinesReadBack()
{
    QFETCH(QByteArray, locale);
    QFETCH(QString, line);
    QFETCH(QByteArray, encoding);
    QTextCodec *codec = QTextCodec::codecForName(locale);
    QVERIFY2(codec, locale.constData());
    QTextCodec::setCodecForLocale(codec);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("commands.txt"));
    QVERIFY(files::saveTextLines(path, {line, QStringLiteral("x,02")}));
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();

    // Text mode on Windows: CR LF line ends.
    const QString text = line + QStringLiteral("\r\nx,02\r\n");
    QCOMPARE(bytes, QTextCodec::codecForName(encoding)->fromUnicode(text));
    QCOMPARE(files::decodeCommandFile(bytes), text);
}

QTEST_GUILESS_MAIN(TestWinText)
#include "tst_wintext.moc"
