// Exporting the log, read back by other readers: the CSV by a CSV reader (quoted fields, CRLF
// line ends), field by field against the log; the pcapng by tshark with the Lua dissector shipped
// in tools/, which must decode each packet's time, direction, fields and CRC verdict. The export
// of selected rows, and an export written in steps.

#include "codec/framecodec.h"
#include "codec/hextext.h"
#include "files/logexport.h"
#include "files/messagelogmodel.h"
#include "support/csvreader.h"

#include <QBuffer>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <cmath>

namespace {

using Kind = files::MessageLogModel::Kind;

QByteArray hex(const char *text)
{
    return QByteArray::fromHex(text);
}

/// A log of a sent frame, received frames with a good and a bad CRC, unframed data, an edited
/// row (its cell holds a comma and a quote) and a frame with its CRC off.
struct SampleLog
{
    files::MessageLogModel log;
    QList<qint64> times;

    SampleLog()
    {
        const QByteArray good = codec::frameOf(hex("0102"), 0x5AA5, true);
        QByteArray bad = good;
        bad[bad.size() - 1] = char(bad.at(bad.size() - 1) ^ 0x10);
        const qint64 t0 = 1767225600000000LL + 123456; // 2026-01-01T00:00:00.123456Z
        times = {t0, t0 + 1500, t0 + 1500, t0 + 2000000, t0 + 2000001, t0 + 3000000, t0 + 3999999};
        log.setRow(log.takeRow(), Kind::Send, good, true, times[0]);
        log.setRow(log.takeRow(), Kind::Receive, good, true, times[1]);
        log.setRow(log.takeRow(), Kind::Receive, bad, true, times[2]);
        log.setRow(log.takeRow(), Kind::Unframed, hex("112233"), true, times[3]);
        log.setRow(log.takeRow(), Kind::Send, good, true, times[4]);
        log.setRow(log.takeRow(), Kind::Send, hex("5AA5030799"), false, times[5]);
        log.setRow(log.takeRow(), Kind::Receive, hex("5AA50407AABBCC"), false, times[6]);
        log.publish();
        log.setData(log.index(4, 4), "a, \"quoted\" note");
        // What the reply check said: the first command answered by the next row, the edited
        // one never answered.
        log.setReplyNote(0, files::ReplyMark::Answered, "answered after 1.5 ms");
        log.setReplyNote(1, files::ReplyMark::Answer, "answers row 1, after 1.5 ms");
        log.setReplyNote(4, files::ReplyMark::Missing, "no reply within 500 ms");
    }
};

} // namespace

class TestLogExport : public QObject
{
    Q_OBJECT

private slots:
    void csvReadsBackAsTheLog();
    void csvOfSelectedRowsInSteps();
    void pcapngReadBackByTshark();
};

void TestLogExport::csvReadsBackAsTheLog()
{
    SampleLog sample;
    QBuffer out;
    out.open(QIODevice::WriteOnly);
    files::LogExport exporter(sample.log, files::ExportFormat::Csv);
    QVERIFY(exporter.step(&out, 1000));
    QVERIFY(exporter.finished());
    const QList<QStringList> records = readCsv(out.data());
    QCOMPARE(records.size(), 8);
    QCOMPARE(records.at(0), (QStringList{"time", "type", "header", "length", "order", "data", "crc",
                                         "crc_check", "reply"}));
    const QStringList verdicts{"", "good", "bad", "", "", "", ""};
    const QStringList replies{"answered", "answer", "", "", "missing", "", ""};
    for (int row = 0; row < 7; ++row) {
        const QStringList &r = records.at(row + 1);
        QCOMPARE(r.size(), 9);
        QCOMPARE(r.at(0), files::MessageLogModel::isoTimeText(sample.times.at(row)));
        // With microseconds and the offset: "2026-01-01T01:00:00.123456+01:00".
        QVERIFY2(QRegularExpression(R"(^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{6}[+-]\d\d:\d\d$)")
                     .match(r.at(0))
                     .hasMatch(),
                 qPrintable(r.at(0)));
        QStringList cells = sample.log.rowTexts(row);
        for (QString &cell : cells)
            cell = cell.trimmed();
        QCOMPARE(r.mid(1, 6), cells);
        QCOMPARE(r.at(7), verdicts.at(row));
        QCOMPARE(r.at(8), replies.at(row));
    }
    QCOMPARE(records.at(2).mid(1, 6).join('|'), QString("Receive|A5 5A|04|01|02|81 E1"));
    QCOMPARE(records.at(5).at(5), QString("a, \"quoted\" note"));
    QCOMPARE(records.at(4).mid(1, 6).join('|'), QString("Receive||||11 22 33|"));
    // With the CRC off its last bytes are data.
    QCOMPARE(records.at(7).mid(1, 6).join('|'), QString("Receive|5A A5|04|07|AA BB CC|"));
}

void TestLogExport::csvOfSelectedRowsInSteps()
{
    SampleLog sample;
    QBuffer all;
    all.open(QIODevice::WriteOnly);
    files::LogExport whole(sample.log, files::ExportFormat::Csv);
    QVERIFY(whole.step(&all, 100));
    QBuffer out;
    out.open(QIODevice::WriteOnly);
    files::LogExport some(sample.log, files::ExportFormat::Csv, {1, 3, 5});
    QCOMPARE(some.total(), 3);
    QVERIFY(some.step(&out, 2));
    QCOMPARE(some.done(), 2);
    QVERIFY(!some.finished());
    QVERIFY(some.step(&out, 2));
    QVERIFY(some.finished());
    const QList<QStringList> wanted = readCsv(all.data());
    QCOMPARE(readCsv(out.data()), (QList<QStringList>{wanted[0], wanted[2], wanted[4], wanted[6]}));
}

void TestLogExport::pcapngReadBackByTshark()
{
    const QString tshark = QStandardPaths::findExecutable("tshark");
    if (tshark.isEmpty())
        QSKIP("tshark is not installed (scripts/setup installs it)");
    const QString dissector = QFINDTESTDATA("../tools/wireshark/portolan.lua");
    QVERIFY(!dissector.isEmpty());
    SampleLog sample;
    QTemporaryDir dir;
    QFile file(dir.filePath("log.pcapng"));
    QVERIFY(file.open(QIODevice::WriteOnly));
    files::LogExport exporter(sample.log, files::ExportFormat::Pcapng);
    QVERIFY(exporter.step(&file, 1000));
    file.close();

    QProcess process;
    process.start(tshark, {"-n",
                           "-X",
                           "lua_script:" + dissector,
                           "-r",
                           file.fileName(),
                           "-T",
                           "fields",
                           "-E",
                           "separator=|",
                           "-e",
                           "frame.time_epoch",
                           "-e",
                           "frame.packet_flags_direction",
                           "-e",
                           "portolan.start",
                           "-e",
                           "portolan.length",
                           "-e",
                           "portolan.order",
                           "-e",
                           "portolan.data",
                           "-e",
                           "portolan.crc",
                           "-e",
                           "portolan.crc.status",
                           "-e",
                           "portolan.unframed"});
    QVERIFY(process.waitForFinished(60000));
    const QString err = QString::fromLocal8Bit(process.readAllStandardError());
    QVERIFY2(process.exitCode() == 0, qPrintable(err));
    const QStringList lines =
        QString::fromUtf8(process.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
    QCOMPARE(lines.size(), 7);
    // Direction 2: outbound (Send), 1: inbound. The start bytes go low byte first.
    const QStringList expected{
        "0x00000002|0xa55a|4|0x01|02|0xe181|good|",
        "0x00000001|0xa55a|4|0x01|02|0xe181|good|",
        "0x00000001|0xa55a|4|0x01|02|0xf181|bad|",
        "0x00000001|||||||11 22 33",
        "0x00000002|0xa55a|4|0x01|02|0xe181|good|",
        // Its length byte asks for more bytes than the row has.
        "0x00000002|||||||5a a5 03 07 99",
        // The dissector knows no CRC setting: two bytes after the length byte mean a CRC.
        "0x00000001|0x5aa5|4|0x07|aa|0xccbb|bad|",
    };
    for (int i = 0; i < 7; ++i) {
        QStringList fields = lines.at(i).split('|');
        const qint64 us = std::llround(fields.takeFirst().toDouble() * 1e6);
        QVERIFY2(qAbs(us - sample.times.at(i)) <= 1, qPrintable(lines.at(i)));
        QCOMPARE(fields.join('|'), expected.at(i));
    }
}

QTEST_MAIN(TestLogExport)
#include "tst_logexport.moc"
