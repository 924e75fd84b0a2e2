// The check of received CRCs in the window: a table of received rows (good, bad, too short to
// hold a CRC, unframed, logged with the CRC off, a frame with bytes trailing it, a long frame, a
// sent frame) read through the log model's role, the view's tooltip and the capture line; the
// saved log without any mark; and the warning colour of a bad CRC cell.

#include "codec/crccheck.h"
#include "codec/framecodec.h"
#include "files/messagelogmodel.h"
#include "files/messagerow.h"
#include "support/testwindow.h"
#include "ui/messagelogview.h"

#include <QBuffer>
#include <QHelpEvent>
#include <QTableView>
#include <QTemporaryDir>
#include <QToolTip>
#include <QtTest>

namespace {

using codec::CrcVerdict;
using Model = files::MessageLogModel;

QByteArray hex(const char *text)
{
    return QByteArray::fromHex(text);
}

/// A frame of `payload` (start bytes 5A A5, CRC on).
QByteArray frame(const QByteArray &payload)
{
    return codec::frameOf(payload, codec::kDefaultStartBytes, true);
}

/// `bytes` with the last CRC byte changed.
QByteArray spoiled(QByteArray bytes, int fromEnd = 1)
{
    bytes[bytes.size() - fromEnd] = char(bytes.at(bytes.size() - fromEnd) ^ 0x01);
    return bytes;
}

/// Asks the view for the tooltip at the CRC cell of `row`, as a hovering mouse would, and
/// returns its text; empty when the view shows none.
QString crcToolTip(QTableView *view, int row)
{
    const QRect cell = view->visualRect(view->model()->index(row, Model::kCrcColumn));
    QHelpEvent event(QEvent::ToolTip, cell.center(), view->viewport()->mapToGlobal(cell.center()));
    QCoreApplication::sendEvent(view->viewport(), &event);
    return QToolTip::isVisible() ? QToolTip::text() : QString();
}

} // namespace

class TestReceivedCrc : public QObject
{
    Q_OBJECT

private slots:
    void judged_data();
    void judged();
    void badCrcCellDrawnInWarningColour();
    void crcBoxJudgesAtOnce();
    void incompleteRows_data();
    void incompleteRows();
};

void TestReceivedCrc::judged_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("crcOn");
    QTest::addColumn<int>("verdict");
    QTest::addColumn<QString>("toolTip");

    const QByteArray read = hex("5AA508010300000001840A"); // CRC 84 0A, as the README shows
    const QByteArray longPayload(300, '\x11');             // length byte 302 % 256 = 46
    QTest::newRow("good") << "receive" << read << true << int(CrcVerdict::Good) << QString();
    QTest::newRow("bad") << "receive" << spoiled(read) << true << int(CrcVerdict::Bad)
                         << "CRC should be 840A";
    QTest::newRow("bad, first CRC byte")
        << "receive" << spoiled(read, 2) << true << int(CrcVerdict::Bad) << "CRC should be 840A";
    // Two bytes after the length byte can be a CRC alone: of an empty payload, FF FF.
    QTest::newRow("empty payload, good")
        << "receive" << hex("5AA502FFFF") << true << int(CrcVerdict::Good) << QString();
    QTest::newRow("empty payload, bad")
        << "receive" << hex("5AA502FFFE") << true << int(CrcVerdict::Bad) << "CRC should be FFFF";
    QTest::newRow("too short for a CRC")
        << "receive" << hex("5AA50107") << true << int(CrcVerdict::NotJudged) << QString();
    QTest::newRow("unframed") << "unframed" << hex("11223344") << true << int(CrcVerdict::NotJudged)
                              << QString();
    QTest::newRow("CRC off") << "receive" << spoiled(read) << false << int(CrcVerdict::NotJudged)
                             << QString();
    QTest::newRow("sent frames are not judged")
        << "send" << spoiled(read) << true << int(CrcVerdict::NotJudged) << QString();
    // Bytes that trail a frame (a CR LF) stay in its row but are not part of it.
    QTest::newRow("good frame, CR LF after it") << "receive" << read + "\r\n"
                                                << true << int(CrcVerdict::Good) << QString();
    // The CRC cell shows the trailing bytes: the tip names the frame's own CRC bytes.
    QTest::newRow("bad frame, CR LF after it")
        << "receive" << spoiled(read) + "\r\n"
        << true << int(CrcVerdict::Bad)
        << "CRC should be 840A (the frame's CRC bytes are 84 0B; 2 bytes trail the frame)";
    QTest::newRow("bad frame, a byte after it")
        << "receive" << spoiled(read, 2) + "\x06" << true << int(CrcVerdict::Bad)
        << "CRC should be 840A (the frame's CRC bytes are 85 0A; 1 byte trails the frame)";
    // A payload past 255 bytes: its length byte counts modulo 256, the row holds it whole.
    const QByteArray longFrame = frame(longPayload);
    const quint16 longCrc = codec::crc16(longPayload);
    QTest::newRow("long frame, good")
        << "receive" << longFrame << true << int(CrcVerdict::Good) << QString();
    QTest::newRow("long frame, bad")
        << "receive" << spoiled(longFrame) << true << int(CrcVerdict::Bad)
        << "CRC should be " + QString::fromLatin1(codec::crcCellDigits(longCrc));
}

void TestReceivedCrc::judged()
{
    QFETCH(QString, kind);
    QFETCH(QByteArray, bytes);
    QFETCH(bool, crcOn);
    QFETCH(int, verdict);
    QFETCH(QString, toolTip);

    QTemporaryDir dir;
    const QString capturePath = dir.filePath("capture.txt");
    auto w = makeTestWindow();
    QString error;
    QVERIFY2(w->startCapture(capturePath, &error), qPrintable(error));
    auto &log = w->part<ui::MessageLogView>();
    // Sent rows follow the send action's setting; received rows "CRC Enable" as it stands.
    log.setCrcEnabled(crcOn);
    w->ui->checkBox_CRC_EN->setChecked(crcOn);
    if (kind == "send")
        log.addSent({bytes});
    else
        log.addReceived(serial::ReceivedRows::of({serial::ReceivedRow{kind == "receive", bytes}}));
    w->show();
    QVERIFY(QTest::qWaitForWindowExposed(w.get()));
    QTableView *view = w->ui->tableWidget_Message;
    const Model *model = log.model();
    QTRY_VERIFY(model->rowCount() > 0 && !model->index(0, 0).data().toString().isEmpty());

    // The model: every cell of the row answers the role; only a bad CRC cell has a tooltip.
    for (int column = 0; column < Model::kColumns; ++column)
        QCOMPARE(model->index(0, column).data(Model::CrcCheckRole).toInt(), verdict);
    QCOMPARE(model->index(0, Model::kCrcColumn).data(Qt::ToolTipRole).toString(), toolTip);
    // The view shows that tooltip over the CRC cell.
    QToolTip::hideText();
    QTRY_VERIFY(!QToolTip::isVisible());
    QCOMPARE(crcToolTip(view, 0), toolTip);

    // The capture line ends with the mark of a bad CRC, and only then.
    const QString line = model->captureLine(0);
    const bool marked = verdict == int(CrcVerdict::Bad);
    QCOMPARE(line.endsWith(" !crc"), marked);
    QCOMPARE(line, Model::isoTimeText(model->timeUs(0)) + ' ' + model->logLine(0) +
                       (marked ? " !crc" : ""));
    QTRY_COMPARE(readFile(capturePath), (line + '\n').toUtf8());

    // The saved log stays as it was: the line of the row's cells, no mark.
    QBuffer saved;
    saved.open(QIODevice::WriteOnly);
    QVERIFY(model->writeLog(&saved, 1));
    QCOMPARE(saved.data(), (files::messageLogLine(loggedCells(*w, 0)) + '\n').toLocal8Bit());
    QVERIFY(!saved.data().contains("!crc"));
}

void TestReceivedCrc::badCrcCellDrawnInWarningColour()
{
    auto w = makeTestWindow();
    auto &log = w->part<ui::MessageLogView>();
    log.setCrcEnabled(true);
    const QByteArray read = hex("5AA508010300000001840A");
    log.addReceived(serial::ReceivedRows::of(
        {serial::ReceivedRow{true, read}, serial::ReceivedRow{true, spoiled(read)}}));
    w->show();
    QVERIFY(QTest::qWaitForWindowExposed(w.get()));
    QTableView *view = w->ui->tableWidget_Message;
    QTRY_COMPARE(view->currentIndex().row(), 1);
    view->clearFocus();
    const QImage image = view->viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
    const auto colours = [&](int row, int column) {
        const QRect cell = view->visualRect(view->model()->index(row, column));
        QSet<QRgb> seen;
        for (int y = cell.top(); y < cell.bottom(); ++y) // the line under the cell left out
            for (int x = cell.left(); x <= cell.right(); ++x)
                seen.insert(image.pixel(x, y));
        return seen;
    };
    const QRgb white = qRgb(255, 255, 255);
    const QRect badCell = view->visualRect(view->model()->index(1, Model::kCrcColumn));
    const QRgb background = image.pixel(badCell.topLeft() + QPoint(2, 2));
    QVERIFY2(background != white, "the bad CRC cell keeps the white background");
    // Only the CRC cell of the bad row warns: the good row, and the bad row's other cells, are
    // drawn on white as before.
    QCOMPARE(image.pixel(view->visualRect(view->model()->index(0, Model::kCrcColumn)).topLeft() +
                         QPoint(2, 2)),
             white);
    QVERIFY(!colours(1, Model::kDataColumn).contains(background));
    QVERIFY(!colours(0, Model::kCrcColumn).contains(background));
    // Its text is drawn too (in red: more red than green or blue).
    bool redText = false;
    for (const QRgb pixel : colours(1, Model::kCrcColumn))
        redText |= qRed(pixel) > 150 && qGreen(pixel) < 100 && qBlue(pixel) < 100;
    QVERIFY2(redText, "no red text in the bad CRC cell");
}

void TestReceivedCrc::crcBoxJudgesAtOnce()
{
    // "CRC Enable" changed with no send since: the next received rows follow the box.
    auto w = makeTestWindow();
    auto &log = w->part<ui::MessageLogView>();
    const QByteArray bad = spoiled(hex("5AA508010300000001840A"));
    const auto receive = [&] {
        log.addReceived(serial::ReceivedRows::of({serial::ReceivedRow{true, bad}}));
        log.model()->publish();
        return log.model()->index(log.loggedRows() - 1, 0).data(Model::CrcCheckRole).toInt();
    };
    QCOMPARE(receive(), int(CrcVerdict::Bad));
    w->ui->checkBox_CRC_EN->setChecked(false);
    QCOMPARE(receive(), int(CrcVerdict::NotJudged));
    QVERIFY(!log.model()->captureLine(1).endsWith(" !crc"));
    w->ui->checkBox_CRC_EN->setChecked(true);
    QCOMPARE(receive(), int(CrcVerdict::Bad));
    // Rows already logged keep the verdict of their time.
    QCOMPARE(log.model()->index(1, 0).data(Model::CrcCheckRole).toInt(),
             int(CrcVerdict::NotJudged));
}

void TestReceivedCrc::incompleteRows_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("toolTip");
    // Rows cut off by a long silence or a close say how short they are, on every cell.
    QTest::newRow("a length byte that lies") << hex("5AA5C801") << "incomplete: 4 of 203 bytes";
    QTest::newRow("one byte short") << hex("5AA5080103000000018A") << "incomplete: 10 of 11 bytes";
    QTest::newRow("start bytes alone") << hex("5AA5") << "incomplete: 2 bytes, no length byte";
    QTest::newRow("a complete frame") << hex("5AA508010300000001840A") << QString();
    QTest::newRow("a frame and what trails it") << hex("5AA50100FF") << QString();
}

void TestReceivedCrc::incompleteRows()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, toolTip);
    auto w = makeTestWindow();
    auto &log = w->part<ui::MessageLogView>();
    log.addReceived(serial::ReceivedRows::of({serial::ReceivedRow{true, bytes}}));
    log.model()->publish();
    const Model *model = log.model();
    // Never judged: its CRC is not there.
    if (!toolTip.isEmpty())
        QCOMPARE(model->index(0, 0).data(Model::CrcCheckRole).toInt(), int(CrcVerdict::NotJudged));
    for (int column = 1; column < Model::kColumns; ++column) {
        QCOMPARE(model->index(0, column).data(Qt::ToolTipRole).toString(), toolTip);
    }
    const QString time = Model::timeOfDayText(model->timeUs(0));
    QCOMPARE(model->index(0, 0).data(Qt::ToolTipRole).toString(),
             toolTip.isEmpty() ? time : time + '\n' + toolTip);
}

QTEST_MAIN(TestReceivedCrc)
#include "tst_receivedcrc.moc"
