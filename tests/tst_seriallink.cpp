// The serial link of the window against a real pty: the program opens the slave end with its
// real serial port, the test plays the device on the master end.

#include "app/dialog.h"
#include "codec/framelayout.h"
#include "codec/hextext.h"
#include "serial/platform/linuxplatform.h"
#include "serial/receiveframer.h"
#include "serial/seriallink.h"
#include "serial/virtualports.h"
#include "support/commandcells.h"
#include "support/modalcatcher.h"
#include "support/ptydevice.h"
#include "support/testwindow.h"
#include "ui/commandtable.h"
#include "ui/framesettings.h"
#include "ui/looprunner.h"
#include "ui/messagelogview.h"
#include "ui/portpanel.h"

#include <QComboBox>
#include <QEventLoop>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>
#include <sys/ioctl.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

#ifndef BOTHER
#define BOTHER 0010000 // termios speed field value of a rate given in numbers (linux)
#endif

namespace {

/// A port list that says what the test wants.
class FakePortList : public PortList
{
public:
    int scan() override { return readableList ? int(names.size()) : unreadableCount; }
    bool readable() const override { return readableList; }
    std::optional<QString> name(int index) const override
    {
        return index >= 0 && index < names.size() ? names.at(index) : std::nullopt;
    }

    QVector<std::optional<QString>> names;
    bool readableList = true;
    int unreadableCount = 0;
};

QByteArray bytesOf(const QString &spacedHex)
{
    return QByteArray::fromHex(spacedHex.toLatin1());
}

/// Bytes waiting in the driver behind the port's descriptor, not yet taken by the port.
int waitingInDriver(const QSerialPort &port)
{
    int bytes = 0;
    return ::ioctl(int(port.handle()), FIONREAD, &bytes) == 0 ? bytes : -1;
}

/// Waits until the link has read what the device wrote: the port was told of new bytes since
/// `told` was made, and neither the driver nor the port holds any now.
bool linkHasRead(const serial::SerialLink &link, const QSignalSpy &told)
{
    return QTest::qWaitFor(
        [&] {
            return !told.isEmpty() && link.port()->bytesAvailable() == 0 &&
                   waitingInDriver(*link.port()) == 0;
        },
        10000);
}

/// Counts the wake-ups the event loop hands out (timers, socket notifiers, queued calls),
/// whoever they are for.
class WakeUpCounter : public QObject
{
public:
    WakeUpCounter() { QCoreApplication::instance()->installEventFilter(this); }
    ~WakeUpCounter() override { QCoreApplication::instance()->removeEventFilter(this); }
    bool eventFilter(QObject *, QEvent *event) override
    {
        const QEvent::Type type = event->type();
        if (type == QEvent::Timer || type == QEvent::SockAct || type == QEvent::MetaCall)
            ++count;
        return false;
    }
    int count = 0;
};

} // namespace

class TestSerialLink : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void openSettings_data();
    void openSettings();
    void openFail_data();
    void openFail();
    void refreshKeepsPortName_data();
    void refreshKeepsPortName();
    void refreshWhileOpen();
    void receive_data();
    void receive();
    void unframedRowCells();
    void closeLogsHalfFrame();
    void reopenRunsReceiveOncePerArrival();
    void splitReceivedFrames_data();
    void splitReceivedFrames();
    void startBytesBoxesDoNotStack();
    void startBytesToldOncePerText();
    void startBytesFollowTheField();
    void startBytesHandedMidStream();
    void receiverRunningTheEventLoop();
    void deviceNotices();
    void linkAppearsInList();
    void portGone_data();
    void portGone();
    void hangUpReason_data();
    void hangUpReason();
    void portReadingIsHeldThroughItsNotifier();
    void withoutTheNotifierAStreamIsReadPlainly();

private:
    /// A window on a fake port list and a watch whose notices the test sends.
    struct Window
    {
        Window()
        {
            auto list = std::make_unique<FakePortList>();
            ports = list.get();
            w = std::make_unique<TestDialog>(std::move(list));
            notices = &w->notices();
        }
        FakePortList *ports = nullptr;
        DeviceWatch *notices = nullptr;
        std::unique_ptr<TestDialog> w;
    };

    static void open(TestDialog &w, const QString &name)
    {
        w.ui->comboBox_Comm->setEditText(name);
        w.ui->pushButton_OpenCom->click();
    }
    static void verifyClosedState(const Dialog &w);
    QString linkIn(const QString &name) const { return m_folder + QLatin1Char('/') + name; }

    QTemporaryDir m_runtime;
    QString m_folder;
};

void TestSerialLink::initTestCase()
{
    QCoreApplication::setAttribute(Qt::AA_DontUseNativeDialogs, true);
    // A private virtual-port folder for this run.
    QVERIFY(m_runtime.isValid());
    QFile::setPermissions(m_runtime.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(m_runtime.path()));
    m_folder = serial::virtualPortFolder();
    QVERIFY2(m_folder.startsWith(m_runtime.path()), qPrintable(m_folder));
    QVERIFY(QFileInfo(m_folder).isDir());
}

void TestSerialLink::verifyClosedState(const Dialog &w)
{
    const WindowWidgets ui(w);
    QVERIFY(!partOf<ui::PortPanel>(w).isOpen());
    QCOMPARE(ui.pushButton_OpenCom->text(), QStringLiteral("Open Com Port"));
    QVERIFY(ui.comboBox_Comm->isEnabled());
    QVERIFY(ui.comboBox_Parity->isEnabled());
    QVERIFY(ui.comboBox_Baudrate->isEnabled());
}

void TestSerialLink::openSettings_data()
{
    QTest::addColumn<int>("rateIndex");
    QTest::addColumn<int>("parityIndex");
    QTest::addColumn<qint32>("rate");
    QTest::addColumn<int>("parity");
    QTest::addColumn<uint>("speed"); // termios speed of the line
    QTest::addColumn<uint>("parityFlags");

    QTest::newRow("defaults") << -2 << -2 << 115200 << int(QSerialPort::NoParity) << uint(B115200)
                              << 0u;
    QTest::newRow("9600 even") << 0 << 1 << 9600 << int(QSerialPort::EvenParity) << uint(B9600)
                               << uint(PARENB);
    QTest::newRow("1382400 odd") << 9 << 2 << 1382400 << int(QSerialPort::OddParity) << uint(BOTHER)
                                 << uint(PARENB | PARODD);
    QTest::newRow("921600 none") << 8 << 0 << 921600 << int(QSerialPort::NoParity) << uint(B921600)
                                 << 0u;
    QTest::newRow("no rate selected")
        << -1 << 0 << 115200 << int(QSerialPort::NoParity) << uint(B115200) << 0u;
}

void TestSerialLink::openSettings()
{
    QFETCH(int, rateIndex);
    QFETCH(int, parityIndex);
    QFETCH(qint32, rate);
    QFETCH(int, parity);
    QFETCH(uint, speed);
    QFETCH(uint, parityFlags);

    PtyDevice pty;
    QVERIFY(pty.isOpen());
    Window win;
    TestDialog &w = *win.w;
    QVERIFY(w.ui->comboBox_Comm->isEditable());
    if (rateIndex != -2)
        w.ui->comboBox_Baudrate->setCurrentIndex(rateIndex);
    if (parityIndex != -2)
        w.ui->comboBox_Parity->setCurrentIndex(parityIndex);

    ModalCatcher boxes;
    QTest::ignoreMessage(QtDebugMsg, "open comn");
    open(w, pty.slavePath());
    QCOMPARE(boxes.count(), 0);
    QVERIFY(w.part<ui::PortPanel>().isOpen());
    QCOMPARE(w.part<ui::PortPanel>().portName(), pty.slavePath());
    QCOMPARE(w.ui->pushButton_OpenCom->text(), QStringLiteral("Close Com Port"));
    QVERIFY(!w.ui->comboBox_Comm->isEnabled());
    QVERIFY(!w.ui->comboBox_Parity->isEnabled());
    QVERIFY(!w.ui->comboBox_Baudrate->isEnabled());

    QCOMPARE(w.part<serial::SerialLink>().port()->baudRate(QSerialPort::Input), rate);
    QCOMPARE(w.part<serial::SerialLink>().port()->baudRate(QSerialPort::Output), rate);
    QCOMPARE(int(w.part<serial::SerialLink>().port()->parity()), parity);

    // What the line really got (the master end reports the slave's settings).
    termios tio{};
    QCOMPARE(tcgetattr(pty.masterFd(), &tio), 0);
    QCOMPARE(uint(tio.c_cflag & CSIZE), uint(CS8));
    QCOMPARE(uint(tio.c_cflag & CSTOPB), 0u);
    QCOMPARE(uint(tio.c_cflag & CRTSCTS), 0u);
    QCOMPARE(uint(tio.c_iflag & (IXON | IXOFF)), 0u);
    // A pty keeps the parity sense but always clears PARENB (it never checks parity), so the
    // line shows odd against even/none; the port's own setting is checked above.
    QCOMPARE(uint(tio.c_cflag & PARODD), parityFlags & PARODD);
    QCOMPARE(uint(tio.c_cflag & CBAUD), speed);

    w.ui->pushButton_OpenCom->click();
    verifyClosedState(w);
}

void TestSerialLink::openFail_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("empty box") << QString();
    QTest::newRow("missing device") << QStringLiteral("/dev/portolan-no-such-tty");
    QTest::newRow("bare name of no port") << QStringLiteral("no-such-port");
    QTest::newRow("a file that is no tty") << QStringLiteral("/dev/null");
}

void TestSerialLink::openFail()
{
    QFETCH(QString, name);
    Window win;
    TestDialog &w = *win.w;

    ModalCatcher boxes;
    open(w, name);
    QCOMPARE(boxes.count(), 1);
    const CaughtBox box = boxes.last();
    QCOMPARE(box.title, QStringLiteral("Title"));
    QCOMPARE(box.text, QStringLiteral("Open fail"));
    QVERIFY(!box.hasParent);
    QCOMPARE(box.buttons.size(), 1);
    QCOMPARE(w.part<ui::PortPanel>().portName(), name); // the name tried is kept
    verifyClosedState(w);
}

void TestSerialLink::refreshKeepsPortName_data()
{
    QTest::addColumn<QStringList>("names"); // "<none>" for a name that cannot be read
    QTest::addColumn<bool>("readable");
    QTest::addColumn<QString>("portName");
    QTest::addColumn<QStringList>("entries");
    QTest::addColumn<int>("current");

    const QStringList abac{"/dev/ttyUSB0", "sim", "/dev/ttyUSB0", "other"};
    QTest::newRow("last equal entry wins") << abac << true << "/dev/ttyUSB0" << abac << 2;
    QTest::newRow("a single match") << abac << true << "sim" << abac << 1;
    QTest::newRow("no match: the first") << abac << true << "gone" << abac << 0;
    QTest::newRow("no port name: the first") << abac << true << "" << abac << 0;
    QTest::newRow("case matters") << QStringList{"a", "A"} << true << "A" << QStringList{"a", "A"}
                                  << 1;
    QTest::newRow("no ports") << QStringList{} << true << "sim" << QStringList{} << -1;
    QTest::newRow("unreadable name")
        << QStringList{"x", "<none>"} << true << "" << QStringList{"x", " "} << 0;
    QTest::newRow("unreadable list")
        << QStringList{"", ""} << false << ""
        << QStringList{"Cannot open regedit!", "Cannot open regedit!"} << 0;
}

void TestSerialLink::refreshKeepsPortName()
{
    QFETCH(QStringList, names);
    QFETCH(bool, readable);
    QFETCH(QString, portName);
    QFETCH(QStringList, entries);
    QFETCH(int, current);

    Window win;
    TestDialog &w = *win.w;
    for (const QString &name : names)
        win.ports->names << (name == QLatin1String("<none>") ? std::nullopt
                                                             : std::optional<QString>(name));
    win.ports->readableList = readable;
    win.ports->unreadableCount = names.size();
    if (!portName.isEmpty()) {
        // The port in use is the name last tried, even when it did not open.
        ModalCatcher boxes;
        w.ui->comboBox_Comm->setEditText(portName);
        w.part<ui::PortPanel>().openPort();
        QCOMPARE(boxes.texts(), QStringList{"Open fail"});
    }
    w.ui->comboBox_Comm->addItems({"stale", "entries"});

    w.part<ui::PortPanel>().refreshPortList();
    QStringList got;
    for (int i = 0; i < w.ui->comboBox_Comm->count(); ++i)
        got << w.ui->comboBox_Comm->itemText(i);
    QCOMPARE(got, entries);
    QCOMPARE(w.ui->comboBox_Comm->currentIndex(), current);
}

void TestSerialLink::refreshWhileOpen()
{
    // The box is rebuilt while disabled, the port stays open, and a typed path that the list
    // does not hold still names the port in use.
    PtyDevice pty;
    Window win;
    TestDialog &w = *win.w;
    open(w, pty.slavePath());
    QVERIFY(w.part<ui::PortPanel>().isOpen());
    win.ports->names = {QStringLiteral("a"), QStringLiteral("b")};
    w.part<ui::PortPanel>().refreshPortList();
    QCOMPARE(w.ui->comboBox_Comm->count(), 2);
    QVERIFY(!w.ui->comboBox_Comm->isEnabled());
    QVERIFY(w.part<ui::PortPanel>().isOpen());
    QCOMPARE(w.ui->comboBox_Comm->currentText(), pty.slavePath());

    win.ports->names = {QStringLiteral("a"), pty.slavePath(), QStringLiteral("b")};
    w.part<ui::PortPanel>().refreshPortList();
    QCOMPARE(w.ui->comboBox_Comm->currentIndex(), 1);
}

void TestSerialLink::receive_data()
{
    QTest::addColumn<QStringList>("chunks");    // written apart, so each is read on its own
    QTest::addColumn<QStringList>("rowsAfter"); // the whole log after each chunk, "|"-joined

    QTest::newRow("one burst") << QStringList{"5A A5 03 01 02 03"}
                               << QStringList{"Receive 5A A5 03 01 02 03"};
    QTest::newRow("three pieces") << QStringList{"5A A5", "03 01", "02 03"}
                                  << QStringList{"", "", "Receive 5A A5 03 01 02 03"};
    QTest::newRow("two frames in one burst")
        << QStringList{"5A A5 01 00 5A A5 02 01 02"}
        << QStringList{"Receive 5A A5 01 00|Receive 5A A5 02 01 02"};
    // Once the line is quiet, a complete frame is shown; the next one, begun, waits for its rest.
    QTest::newRow("frame and the next's start bytes")
        << QStringList{"5A A5 01 00 5A A5", "02 01 02"}
        << QStringList{"Receive 5A A5 01 00", "Receive 5A A5 01 00|Receive 5A A5 02 01 02"};
    QTest::newRow("start bytes in a reply's payload")
        << QStringList{"5A A5 08 01 06 00 01 00 07 99 C8 5A A5 07 01 03 02 5A A5 42 9F"}
        << QStringList{"Receive 5A A5 08 01 06 00 01 00 07 99 C8|"
                       "Receive 5A A5 07 01 03 02 5A A5 42 9F"};
    QTest::newRow("a lone byte, then a frame")
        << QStringList{"06", "5A A5 00"}
        << QStringList{"Receive 06", "Receive 06|Receive 5A A5 00"};
    // A byte that cannot begin a frame: once the line is quiet, the frame is logged with it at
    // its end, the row the next frame would have made.
    QTest::newRow("frame and a stray byte")
        << QStringList{"5A A5 01 00 FF", "5A A5 00"}
        << QStringList{"Receive 5A A5 01 00 FF", "Receive 5A A5 01 00 FF|Receive 5A A5 00"};
    // A frame shows at once; a last byte that may begin the next frame waits one quiet period
    // more, then shows too.
    QTest::newRow("frame and a start byte")
        << QStringList{"5A A5 01 00 5A", "A5 00"}
        << QStringList{"Receive 5A A5 01 00|Receive 5A",
                       "Receive 5A A5 01 00|Receive 5A|Receive A5 00"};
    QTest::newRow("frame ending CR LF")
        << QStringList{"5A A5 03 01 02 03 0D 0A", "5A A5 03 04 05 06 0D 0A"}
        << QStringList{"Receive 5A A5 03 01 02 03 0D 0A",
                       "Receive 5A A5 03 01 02 03 0D 0A|Receive 5A A5 03 04 05 06 0D 0A"};
    QTest::newRow("unframed") << QStringList{"11 22 33", "5A A5 00"}
                              << QStringList{"Receive 11 22 33",
                                             "Receive 11 22 33|Receive 5A A5 00"};
}

void TestSerialLink::receive()
{
    QFETCH(QStringList, chunks);
    QFETCH(QStringList, rowsAfter);

    PtyDevice pty;
    Window win;
    TestDialog &w = *win.w;
    open(w, pty.slavePath());
    QVERIFY(w.part<ui::PortPanel>().isOpen());
    const serial::SerialLink &link = w.part<serial::SerialLink>();
    for (int i = 0; i < chunks.size(); ++i) {
        if (chunks.at(i).startsWith(QLatin1String("11")) || chunks.at(i) == QLatin1String("06") ||
            rowsAfter.at(i).endsWith(QLatin1String("Receive A5 00")) ||
            rowsAfter.at(i).endsWith(QLatin1String("Receive 5A")))
            QTest::ignoreMessage(QtDebugMsg, "No ok");
        QSignalSpy told(link.port(), &QSerialPort::readyRead);
        QVERIFY(pty.write(bytesOf(chunks.at(i))));
        const QString &expected = rowsAfter.at(i);
        if (expected.isEmpty()) {
            // Read and framed, yet no row: the frame waits for its rest.
            QVERIFY(linkHasRead(link, told));
            QCOMPARE(loggedRows(w), QStringList());
        } else {
            QTRY_COMPARE_WITH_TIMEOUT(loggedRows(w).join(QLatin1Char('|')), expected, 10000);
        }
    }
}

void TestSerialLink::unframedRowCells()
{
    PtyDevice pty;
    Window win;
    TestDialog &w = *win.w;
    open(w, pty.slavePath());
    QTest::ignoreMessage(QtDebugMsg, "No ok");
    QVERIFY(pty.write(bytesOf("11 22 33")));
    QTRY_COMPARE(w.part<ui::MessageLogView>().loggedRows(), 1);
    QCOMPARE(loggedCells(w, 0), (QStringList{"Receive", "", "", "", "11 22 33 ", ""}));
    const QModelIndex data = messageLogModel(w)->index(0, 4);
    QVERIFY(data.flags() & Qt::ItemIsEditable);
    QVERIFY(!w.ui->tableWidget_Message->selectionModel()->isRowSelected(0, QModelIndex()));
}

void TestSerialLink::closeLogsHalfFrame()
{
    // A frame half received before Close is logged as it stands at the close; what comes after
    // the next Open is framed on its own, never joined to it.
    PtyDevice pty;
    Window win;
    TestDialog &w = *win.w;
    open(w, pty.slavePath());
    QSignalSpy told(w.part<serial::SerialLink>().port(), &QSerialPort::readyRead);
    QVERIFY(pty.write(bytesOf("5A A5 03 01")));
    QVERIFY(linkHasRead(w.part<serial::SerialLink>(), told));
    w.ui->pushButton_OpenCom->click();
    verifyClosedState(w);
    QTRY_COMPARE(loggedRows(w), QStringList{"Receive 5A A5 03 01"});
    open(w, pty.slavePath());
    QVERIFY(w.part<ui::PortPanel>().isOpen());
    QVERIFY(pty.write(bytesOf("5A A5 00")));
    QTRY_COMPARE(loggedRows(w), (QStringList{"Receive 5A A5 03 01", "Receive 5A A5 00"}));
}

void TestSerialLink::reopenRunsReceiveOncePerArrival()
{
    // After opening three times, one arrival is still framed once: one row, and the malformed
    // start-bytes text it was framed under is told in one box.
    PtyDevice pty;
    Window win;
    TestDialog &w = *win.w;
    w.ui->lineEdit_SBytes->setText(QStringLiteral("bad"));
    for (int i = 0; i < 3; ++i) {
        open(w, pty.slavePath());
        QVERIFY(w.part<ui::PortPanel>().isOpen());
        if (i < 2)
            w.ui->pushButton_OpenCom->click();
    }
    ModalCatcher boxes;
    QVERIFY(pty.write(bytesOf("A5 5A 00"))); // the fallback start bytes
    QTRY_COMPARE(loggedRows(w), QStringList{"Receive A5 5A 00"});
    QTest::qWait(100);
    QCOMPARE(boxes.texts(), QStringList{"Startbytes Length error"});
}

void TestSerialLink::splitReceivedFrames_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("cut");
    QTest::addColumn<QStringList>("rows");

    QTest::newRow("two frames") << "5A A5 01 00 5A A5 02 01 02 " << true
                                << QStringList{"Receive 5A A5 01 00", "Receive 5A A5 02 01 02"};
    QTest::newRow("length byte missing") << "5A A5 01 00 5A A5 " << false << QStringList{};
    QTest::newRow("stray byte") << "5A A5 01 00 FF 5A A5 00 " << true
                                << QStringList{"Receive 5A A5 01 00 FF", "Receive 5A A5 00"};
}

void TestSerialLink::splitReceivedFrames()
{
    QFETCH(QString, text);
    QFETCH(bool, cut);
    QFETCH(QStringList, rows);
    // The window's start bytes, cut by the framer's one cut: each piece is one Receive row.
    Window win;
    const QByteArray start = codec::startBytesOnWire(win.w->part<ui::FrameSettings>().startBytes());
    const std::optional<QVector<QByteArray>> pieces = serial::splitFrames(bytesOf(text), start);
    QCOMPARE(pieces.has_value(), cut);
    QStringList got;
    for (const QByteArray &piece : pieces.value_or(QVector<QByteArray>()))
        got << QStringLiteral("Receive ") + codec::hexBytes(piece).trimmed();
    QCOMPARE(got, rows);
}

void TestSerialLink::startBytesBoxesDoNotStack()
{
    // The malformed text is told once, once the receive pass has returned; frames keep
    // arriving and are logged while the box is open, in order.

    PtyDevice pty;
    Window win;
    TestDialog &w = *win.w;
    w.ui->lineEdit_SBytes->setText(QStringLiteral("0x5A")); // too short: start bytes A5 5A
    open(w, pty.slavePath());
    QVERIFY(w.part<ui::PortPanel>().isOpen());

    // Plays the user: while the first box is open, more frames come; each box stays open until
    // every frame was logged.
    int boxes = 0;
    int mostAtOnce = 0;
    int ticks = 0;
    QStringList rowsWhileOpen;
    QTimer user;
    user.setInterval(5);
    connect(&user, &QTimer::timeout, this, [&] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box) {
            ticks = 0;
            return;
        }
        mostAtOnce = qMax(mostAtOnce, visibleMessageBoxes());
        if (ticks++ == 0) {
            ++boxes;
            if (boxes == 1) {
                pty.write(bytesOf("A5 5A 02 01 02"));
                QTimer::singleShot(60, this, [&pty] { pty.write(bytesOf("A5 5A 00")); });
            }
        }
        if (loggedRows(w).size() >= 3 || ticks > 2000) {
            rowsWhileOpen = loggedRows(w);
            ticks = 0;
            box->button(QMessageBox::Ok)->click();
        }
    });
    user.start();

    QVERIFY(pty.write(bytesOf("A5 5A 01 00")));
    const QStringList expected{"Receive A5 5A 01 00", "Receive A5 5A 02 01 02", "Receive A5 5A 00"};
    QTRY_COMPARE_WITH_TIMEOUT(rowsWhileOpen, expected, 15000);
    QTRY_VERIFY_WITH_TIMEOUT(!QApplication::activeModalWidget(), 10000);
    QTest::qWait(300);
    QCOMPARE(mostAtOnce, 1);
    QCOMPARE(boxes, 1);
    QCOMPARE(loggedRows(w), expected);
}

void TestSerialLink::startBytesToldOncePerText()
{
    // Rows framed under a malformed text tell it once per text: again for another malformed
    // text, and again for the same text once it was put right in between.
    PtyDevice pty;
    Window win;
    TestDialog &w = *win.w;
    open(w, pty.slavePath());
    QVERIFY(w.part<ui::PortPanel>().isOpen());
    ModalCatcher boxes;
    int rows = 0;
    auto frameArrives = [&] {
        if (!pty.write(bytesOf("A5 5A 00")))
            return false;
        ++rows;
        return QTest::qWaitFor([&] { return w.part<ui::MessageLogView>().loggedRows() == rows; },
                               10000);
    };
    const QString told = QStringLiteral("Startbytes Length error");

    w.ui->lineEdit_SBytes->setText(QStringLiteral("bad"));
    QVERIFY(frameArrives());
    QTRY_COMPARE(boxes.texts(), QStringList{told});
    QVERIFY(frameArrives());
    QTest::qWait(100);
    QCOMPARE(boxes.count(), 1);

    w.ui->lineEdit_SBytes->setText(QStringLiteral("0x5A"));
    QVERIFY(frameArrives());
    QTRY_COMPARE(boxes.count(), 2);

    w.ui->lineEdit_SBytes->setText(QStringLiteral("0xA5,0x5A")); // right, and the same value
    QVERIFY(frameArrives());
    QTest::qWait(100);
    QCOMPARE(boxes.count(), 2);
    w.ui->lineEdit_SBytes->setText(QStringLiteral("0x5A"));
    QVERIFY(frameArrives());
    QTRY_COMPARE(boxes.count(), 3);
    QCOMPARE(boxes.texts(), (QStringList{told, told, told}));
    QCOMPARE(loggedCell(w, 4, 1), QString("A5 5A")); // framed under the fallback
}

void TestSerialLink::startBytesFollowTheField()
{
    // The start bytes the field says frame what arrives after each change of its text.
    PtyDevice pty;
    Window win;
    TestDialog &w = *win.w;
    open(w, pty.slavePath());
    QVERIFY(w.part<ui::PortPanel>().isOpen());
    QVERIFY(pty.write(bytesOf("5A A5 00")));
    QTRY_COMPARE(w.part<ui::MessageLogView>().loggedRows(), 1);
    w.ui->lineEdit_SBytes->setText(QStringLiteral("0x12,0x34"));
    QVERIFY(pty.write(bytesOf("12 34 00")));
    QTRY_COMPARE(w.part<ui::MessageLogView>().loggedRows(), 2);
    QTest::ignoreMessage(QtDebugMsg, "No ok");
    QVERIFY(pty.write(bytesOf("5A A5 00")));
    QTRY_COMPARE(w.part<ui::MessageLogView>().loggedRows(), 3);
    QCOMPARE(loggedCell(w, 0, 1), QString("5A A5")); // framed: the Header cell
    QCOMPARE(loggedCell(w, 1, 1), QString("12 34"));
    QCOMPARE(loggedCells(w, 2), (QStringList{"Receive", "", "", "", "5A A5 00 ", ""}));
}

void TestSerialLink::startBytesHandedMidStream()
{
    // Start bytes handed to the link while frames come frame the next ones: the frame held
    // half received under the old start bytes is unframed under the new.
    PtyDevice pty;
    serial::SerialLink link;
    QSignalSpy received(&link, &serial::SerialLink::rowsReceived);
    QVERIFY(link.open({pty.slavePath(), 115200, QSerialPort::NoParity}));
    auto rowsSoFar = [&] {
        QStringList rows;
        for (const QList<QVariant> &signal : qAsConst(received)) {
            for (const serial::ReceivedRow &row :
                 signal.at(0).value<serial::ReceivedRows>().toVector())
                rows << (row.framed ? "F " : "U ") + codec::hexBytes(row.bytes).trimmed();
        }
        return rows;
    };
    QVERIFY(pty.write(bytesOf("5A A5 01 00")));
    QTRY_COMPARE(rowsSoFar(), QStringList{"F 5A A5 01 00"});
    // Held by the link once a pass has read it: its last byte has not come.
    bool arrived = false;
    connect(link.port(), &QSerialPort::readyRead, this, [&arrived] { arrived = true; });
    QVERIFY(pty.write(bytesOf("5A A5 02 01")));
    QTRY_VERIFY(arrived);
    QTRY_COMPARE(link.port()->bytesAvailable(), qint64(0));
    QCOMPARE(received.count(), 1);

    link.setStartBytes(0x3412);
    QCOMPARE(link.startBytes(), quint16(0x3412));
    QVERIFY(pty.write(bytesOf("02 12 34 01 07")));
    QTRY_COMPARE(rowsSoFar(), (QStringList{"F 5A A5 01 00", "U 5A A5 02 01 02 12 34 01 07"}));
    QVERIFY(pty.write(bytesOf("12 34 01 08 12 34 00")));
    QTRY_COMPARE(rowsSoFar(), (QStringList{"F 5A A5 01 00", "U 5A A5 02 01 02 12 34 01 07",
                                           "F 12 34 01 08", "F 12 34 00"}));
    link.setStartBytes(0xA55A);
    QVERIFY(pty.write(bytesOf("5A A5 00")));
    QTRY_COMPARE(rowsSoFar().size(), 5);
    QCOMPARE(rowsSoFar().last(), QString("F 5A A5 00"));
}

void TestSerialLink::receiverRunningTheEventLoop()
{
    // A receiver that runs the event loop in its slot (as a box would) gets the rows of the
    // passes run meanwhile from there: every frame once, in the order it came.
    PtyDevice pty;
    serial::SerialLink link;
    QVERIFY(link.open({pty.slavePath(), 115200, QSerialPort::NoParity}));
    QStringList rows;
    int depth = 0;
    int deepest = 0;
    connect(&link, &serial::SerialLink::rowsReceived, this, [&](const serial::ReceivedRows &got) {
        for (const serial::ReceivedRow &row : got.toVector())
            rows << codec::hexBytes(row.bytes).trimmed();
        if (rows.size() > 1)
            return;
        ++depth;
        deepest = qMax(deepest, depth);
        for (int i = 2; i <= 4; ++i) {
            pty.write(bytesOf(QStringLiteral("5A A5 01 0%1").arg(i)));
            QEventLoop wait;
            QTimer::singleShot(40, &wait, &QEventLoop::quit);
            wait.exec();
        }
        --depth;
    });
    QVERIFY(pty.write(bytesOf("5A A5 01 01")));
    QTRY_COMPARE(rows.size(), 4);
    QTest::qWait(100);
    QCOMPARE(rows, (QStringList{"5A A5 01 01", "5A A5 01 02", "5A A5 01 03", "5A A5 01 04"}));
    QCOMPARE(deepest, 1);
}

void TestSerialLink::deviceNotices()
{
    // Arrivals and removals refresh the box 500 ms after the last notice; the removal of the
    // port in use closes it, the removal of another port does not.
    PtyDevice pty;
    Window win;
    TestDialog &w = *win.w;
    w.part<ui::PortPanel>().scanTimer()->stop();
    open(w, pty.slavePath());
    QVERIFY(w.part<ui::PortPanel>().isOpen());

    win.ports->names = {QStringLiteral("x")};
    emit win.notices->portArrived(QStringLiteral("x"));
    QCOMPARE(w.part<ui::PortPanel>().scanTimer()->interval(), 500);
    QVERIFY(w.part<ui::PortPanel>().scanTimer()->isActive());
    emit win.notices->portRemoved(QStringLiteral("other"));
    QVERIFY(w.part<ui::PortPanel>().isOpen());
    QTRY_COMPARE(w.ui->comboBox_Comm->count(), 1);
    QVERIFY(!w.part<ui::PortPanel>().scanTimer()->isActive()); // one refresh per start

    ModalCatcher boxes;
    emit win.notices->portRemoved(pty.slavePath());
    verifyClosedState(w);
    QVERIFY(w.part<ui::PortPanel>().scanTimer()->isActive());
    QCOMPARE(boxes.count(), 0);
    // Removing it again while closed does nothing but refresh.
    emit win.notices->portRemoved(pty.slavePath());
    verifyClosedState(w);
}

void TestSerialLink::linkAppearsInList()
{
    // The real port list and watch on the virtual-port folder: the watch is what lists the link.
    PtyDevice pty;
    auto watch =
        std::make_unique<LinuxDeviceWatch>(m_folder, LinuxDeviceWatch::DevFolderWatch::Never);
    Dialog w(std::make_unique<LinuxPortList>(m_folder), std::move(watch));
    const WindowWidgets widgets(w);
    const WindowWidgets *const ui = &widgets;
    partOf<ui::PortPanel>(w).scanTimer()->stop();
    partOf<ui::PortPanel>(w).refreshPortList();
    QVERIFY(ui->comboBox_Comm->findText(QStringLiteral("mydev")) < 0);

    QElapsedTimer clock;
    clock.start();
    QVERIFY(QFile::link(pty.slavePath(), linkIn(QStringLiteral("mydev"))));
    QTRY_VERIFY_WITH_TIMEOUT(ui->comboBox_Comm->findText(QStringLiteral("mydev")) >= 0, 10000);
    // Listed after the refresh delay, not at once.
    QVERIFY2(clock.elapsed() >= 400, qPrintable(QString::number(clock.elapsed())));

    // The listed name opens the port.
    ui->comboBox_Comm->setCurrentIndex(ui->comboBox_Comm->findText(QStringLiteral("mydev")));
    ui->pushButton_OpenCom->click();
    QVERIFY(partOf<ui::PortPanel>(w).isOpen());
    QCOMPARE(partOf<ui::PortPanel>(w).portName(), QStringLiteral("mydev"));
    QVERIFY(pty.write(bytesOf("5A A5 00")));
    QTRY_COMPARE(loggedRows(w), QStringList{"Receive 5A A5 00"});
    ui->pushButton_OpenCom->click();
    QFile::remove(linkIn(QStringLiteral("mydev")));
    QTRY_VERIFY_WITH_TIMEOUT(ui->comboBox_Comm->findText(QStringLiteral("mydev")) < 0, 10000);
}

void TestSerialLink::portGone_data()
{
    QTest::addColumn<bool>("removeLink");
    QTest::addColumn<bool>("closeMaster");
    QTest::addColumn<bool>("loop");

    QTest::newRow("link removed") << true << false << false;
    QTest::newRow("device end closed") << false << true << false;
    QTest::newRow("device end closed during a loop") << false << true << true;
    QTest::newRow("both, during a loop") << true << true << true;
}

void TestSerialLink::portGone()
{
    QFETCH(bool, removeLink);
    QFETCH(bool, closeMaster);
    QFETCH(bool, loop);

    PtyDevice pty;
    const QString link = linkIn(QStringLiteral("gone"));
    QFile::remove(link);
    QVERIFY(QFile::link(pty.slavePath(), link));
    // The real port list and watch on the virtual-port folder: the watch reports a removed link.
    auto watch =
        std::make_unique<LinuxDeviceWatch>(m_folder, LinuxDeviceWatch::DevFolderWatch::Never);
    Dialog w(std::make_unique<LinuxPortList>(m_folder), std::move(watch));
    const WindowWidgets widgets(w);
    const WindowWidgets *const ui = &widgets;
    partOf<ui::PortPanel>(w).scanTimer()->stop();
    partOf<ui::PortPanel>(w).refreshPortList();
    auto boxes = std::make_unique<ModalCatcher>();
    ui->comboBox_Comm->setCurrentIndex(ui->comboBox_Comm->findText(QStringLiteral("gone")));
    ui->pushButton_OpenCom->click();
    QVERIFY(partOf<ui::PortPanel>(w).isOpen());

    if (loop) {
        // One checked command row, sent every 50 ms.
        QTableWidget *table = ui->tableWidget_Register;
        auto set = [table](int column, const QString &text) {
            if (!table->item(0, column))
                table->setItem(0, column, new QTableWidgetItem);
            table->item(0, column)->setText(text);
        };
        set(2, QStringLiteral("01"));
        set(3, QString());
        set(4, QStringLiteral("02"));
        QVERIFY(clickSelectBox(table, 0));
        QVERIFY(partOf<ui::CommandTable>(w).isChecked(0));
        ui->lineEdit_CycleTime->setText(QStringLiteral("50"));
        ui->lineEdit_StepValue->setText(QStringLiteral("10"));
        ui->pushButton_Start_Loop->click();
        QVERIFY(partOf<ui::LoopRunner>(w).isRunning());
        QVERIFY(!pty.read(11, 2000).isEmpty()); // the loop is sending
    }

    if (removeLink)
        QVERIFY(QFile::remove(link));
    if (closeMaster)
        pty.closeMaster();

    QTRY_VERIFY_WITH_TIMEOUT(!partOf<ui::PortPanel>(w).isOpen(), 10000);
    verifyClosedState(w);
    QVERIFY(!partOf<ui::LoopRunner>(w).isRunning());
    QCOMPARE(ui->pushButton_Start_Loop->text(), QStringLiteral("Start Loop"));

    QCOMPARE(boxes->texts(), QStringList());
    boxes.reset(); // it polls for boxes

    // Idle now: no busy loop on a dead port. A notifier left on the hung-up line would wake the
    // program thousands of times a second, a timer left running a hundred; the window's own
    // take a few. A slow machine only wakes it less.
    WakeUpCounter wakeUps;
    QTest::qWait(1000);
    QVERIFY2(wakeUps.count < 50,
             qPrintable(QStringLiteral("%1 wake-ups in 1 s").arg(wakeUps.count)));
    QFile::remove(link);
}

void TestSerialLink::hangUpReason_data()
{
    QTest::addColumn<int>("errorAfter");
    // As the port finds it by itself, and with the errors it may raise on the dead line.
    QTest::newRow("found by the port") << int(QSerialPort::NoError);
    QTest::newRow("then an unknown error") << int(QSerialPort::UnknownError);
    QTest::newRow("then a resource error") << int(QSerialPort::ResourceError);
}

void TestSerialLink::hangUpReason()
{
    // The device's end closes: the loss says the device hung up, where the port itself only
    // knows "Unknown error".
    QFETCH(int, errorAfter);
    PtyDevice pty;
    serial::SerialLink link;
    QSignalSpy lost(&link, &serial::SerialLink::portLost);
    QVERIFY(link.open({pty.slavePath(), 115200, QSerialPort::NoParity}));
    pty.closeMaster();
    if (errorAfter != QSerialPort::NoError)
        emit link.port()->errorOccurred(QSerialPort::SerialPortError(errorAfter));
    QTRY_COMPARE(lost.count(), 1);
    QCOMPARE(lost.at(0).at(1).toString(), QStringLiteral("the device hung up"));
}

void TestSerialLink::portReadingIsHeldThroughItsNotifier()
{
    // A busy line is read in holds by switching off the port's private read notifier. Should a
    // Qt keep it elsewhere, this fails rather than the link quietly reading every arrival.
    PtyDevice pty;
    QSerialPort port;
    port.setPortName(pty.slavePath());
    QVERIFY2(port.open(QIODevice::ReadWrite), qPrintable(port.errorString()));
    const QVector<QSocketNotifier *> found = serial::ReadNotifierSwitch::portReadNotifiers(port);
    QCOMPARE(found.size(), 1);
    QCOMPARE(found.first()->socket(), qintptr(port.handle()));
    serial::ReadNotifierSwitch readSwitch(port);
    QVERIFY(readSwitch.attach());

    // Reading: the port takes what comes.
    QVERIFY(pty.write(bytesOf("01 02")));
    QTRY_COMPARE_WITH_TIMEOUT(port.bytesAvailable(), qint64(2), 10000);
    // Held: what comes stays in the driver, however often the event loop turns.
    readSwitch.hold();
    QVERIFY(pty.write(bytesOf("03")));
    QTRY_COMPARE_WITH_TIMEOUT(waitingInDriver(port), 1, 10000);
    // What the port took before is read without ending the hold.
    QCOMPARE(readSwitch.readTaken(), bytesOf("01 02"));
    for (int i = 0; i < 20; ++i)
        QCoreApplication::processEvents();
    QCOMPARE(port.bytesAvailable(), qint64(0));
    QCOMPARE(waitingInDriver(port), 1);
    // Resumed: the port takes it at once.
    readSwitch.resume();
    QTRY_COMPARE_WITH_TIMEOUT(port.bytesAvailable(), qint64(1), 10000);
    port.close();

    // The link finds it on every opening.
    serial::SerialLink link;
    for (int i = 0; i < 2; ++i) {
        QVERIFY(link.open({pty.slavePath(), 115200, QSerialPort::NoParity}));
        QVERIFY(link.canHold());
        link.close();
    }
}

void TestSerialLink::withoutTheNotifierAStreamIsReadPlainly()
{
    // Where the port's read notifier is not found, nothing can be held: a device that streams
    // (a frame each millisecond) is read as any other, every frame whole and in order, and the
    // line is never said to stream.
    PtyDevice pty;
    serial::SerialLink link(nullptr,
                            [](const QSerialPort &) { return QVector<QSocketNotifier *>(); });
    QSignalSpy streaming(&link, &serial::SerialLink::streamingChanged);
    QVERIFY(link.open({pty.slavePath(), 115200, QSerialPort::NoParity}));
    QVERIFY(!link.canHold());
    constexpr int kFrames = 300;
    auto frame = [](int n) { return bytesOf("5A A5 03 10") + char(n >> 8) + char(n & 0xFF); };
    std::thread device([&] {
        for (int n = 0; n < kFrames; ++n) {
            pty.write(frame(n));
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    // A plain event loop: the test's own waits would sleep between turns, and the line would
    // never look busy.
    QStringList rows;
    QEventLoop loop;
    connect(&link, &serial::SerialLink::rowsReceived, &loop,
            [&](const serial::ReceivedRows &batch) {
                for (int i = 0; i < batch.size(); ++i)
                    rows << (batch.framed(i) ? "F " : "U ") + codec::hexBytes(batch.bytes(i));
                if (rows.size() >= kFrames)
                    loop.quit();
            });
    QTimer::singleShot(30000, &loop, &QEventLoop::quit);
    loop.exec();
    device.join();
    QCOMPARE(rows.size(), kFrames);
    for (int n = 0; n < kFrames; ++n)
        QCOMPARE(rows.at(n), "F " + codec::hexBytes(frame(n)));
    QCOMPARE(streaming.count(), 0);
}

QTEST_MAIN(TestSerialLink)
#include "tst_seriallink.moc"
