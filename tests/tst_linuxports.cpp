// The Linux port list and device watch: what is listed, in which order, and which changes are
// noticed (once each).

#include "serial/platform/linuxplatform.h"
#include "support/ptydevice.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>
#include <libudev.h>
#include <memory>
#include <sys/stat.h>

class TestLinuxPorts : public QObject
{
    Q_OBJECT

private slots:
    void virtualPortsListed();
    void portListJoinsBothSources();
    void systemDevicesAreSerialDevices();
    void systemDevicesAsEveryTtyTells();
    void watchReportsEachChangeOnce();
    void watchSurvivesFolderRemoval();
    void devChangesThatAreNoPortAreQuiet();
    void linkOlderThanItsDevice_data();
    void linkOlderThanItsDevice();
    void linkDropsWhenItsPtyGoes_data();
    void linkDropsWhenItsPtyGoes();

private:
    static QStringList spied(const QSignalSpy &spy)
    {
        QStringList names;
        for (const QList<QVariant> &call : spy)
            names << call.at(0).toString();
        return names;
    }
};

void TestLinuxPorts::virtualPortsListed()
{
    PtyDevice pty;
    QTemporaryDir dir;
    const QString folder = dir.path();
    QVERIFY(QFile::link(pty.slavePath(), folder + "/b-dev"));
    QVERIFY(QFile::link(pty.slavePath(), folder + "/a-dev"));
    QVERIFY(QFile::link(pty.slavePath(), folder + "/.hidden"));
    QVERIFY(QFile::link("/nonexistent/pty", folder + "/dangling"));
    QVERIFY(QDir(folder).mkdir("a-folder"));

    bool ok = false;
    QCOMPARE(virtualPorts(folder, &ok), (QStringList{"a-dev", "b-dev"}));
    QVERIFY(ok);
    QCOMPARE(virtualPorts(folder + "/missing", &ok), QStringList());
    QVERIFY(!ok);
}

void TestLinuxPorts::portListJoinsBothSources()
{
    PtyDevice pty;
    QTemporaryDir dir;
    QVERIFY(QFile::link(pty.slavePath(), dir.path() + "/sim"));

    LinuxPortList list(dir.path());
    const QStringList devices = systemSerialDevices();
    QCOMPARE(list.scan(), devices.size() + 1);
    QVERIFY(list.readable());
    QCOMPARE(list.name(0), std::optional<QString>("sim"));
    for (int i = 0; i < devices.size(); ++i)
        QCOMPARE(list.name(i + 1), std::optional<QString>(devices.at(i)));
    QCOMPARE(list.name(devices.size() + 1), std::nullopt);
    QCOMPARE(list.name(-1), std::nullopt);

    // A new scan sees the change.
    QVERIFY(QFile::remove(dir.path() + "/sim"));
    QCOMPARE(list.scan(), devices.size());
}

void TestLinuxPorts::systemDevicesAreSerialDevices()
{
    bool ok = false;
    const QStringList devices = systemSerialDevices(&ok);
    QVERIFY(ok);
    for (const QString &name : devices) {
        QVERIFY2(name.startsWith("/dev/"), qPrintable(name));
        struct stat st = {};
        QVERIFY2(stat(QFile::encodeName(name).constData(), &st) == 0 && S_ISCHR(st.st_mode),
                 qPrintable(name));
        // Virtual consoles and the controlling tty are not serial ports.
        QVERIFY2(!QRegularExpression("^/dev/(tty[0-9]*|console|ptmx)$").match(name).hasMatch(),
                 qPrintable(name));
    }
    QStringList unique = devices;
    QCOMPARE(unique.removeDuplicates(), 0);
}

/// The serial devices found the long way: every tty of udev, each asked whether it has a device
/// node, a device behind it and, for a UART, a chip the kernel found.
static QStringList everyTtyAsked()
{
    QStringList names;
    struct udev *context = udev_new();
    struct udev_enumerate *enumerate = udev_enumerate_new(context);
    udev_enumerate_add_match_subsystem(enumerate, "tty");
    udev_enumerate_scan_devices(enumerate);
    struct udev_list_entry *entry;
    udev_list_entry_foreach(entry, udev_enumerate_get_list_entry(enumerate))
    {
        struct udev_device *dev =
            udev_device_new_from_syspath(context, udev_list_entry_get_name(entry));
        if (!dev)
            continue;
        const char *type = udev_device_get_sysattr_value(dev, "type");
        if (udev_device_get_devnode(dev) && udev_device_get_parent(dev) &&
            !(type && QByteArray(type).trimmed() == "0"))
            names << QFile::decodeName(udev_device_get_devnode(dev));
        udev_device_unref(dev);
    }
    udev_enumerate_unref(enumerate);
    udev_unref(context);
    return names;
}

void TestLinuxPorts::systemDevicesAsEveryTtyTells()
{
    // The list passes over the kernel's own ttys by their place in sysfs, without asking each:
    // it must come out as if each had been asked.
    QStringList listed = systemSerialDevices();
    QStringList asked = everyTtyAsked();
    listed.sort();
    asked.sort();
    QCOMPARE(listed, asked);
}

void TestLinuxPorts::watchReportsEachChangeOnce()
{
    PtyDevice pty;
    QTemporaryDir dir;
    const QString folder = dir.path();
    QVERIFY(QFile::link(pty.slavePath(), folder + "/already"));
    LinuxDeviceWatch watch(folder, LinuxDeviceWatch::DevFolderWatch::Never);
    QSignalSpy arrived(&watch, &DeviceWatch::portArrived);
    QSignalSpy removed(&watch, &DeviceWatch::portRemoved);

    QVERIFY(QFile::link(pty.slavePath(), folder + "/x"));
    QTRY_COMPARE(spied(arrived), QStringList{"x"});

    // Changes that leave the set of ports as it was: no notice.
    QVERIFY(QFile::link(pty.slavePath(), folder + "/.hidden"));
    QVERIFY(QFile::link("/nonexistent/pty", folder + "/dangling"));
    QVERIFY(QFile::link(pty.slavePath(), folder + "/x.tmp"));
    QVERIFY(::rename(QFile::encodeName(folder + "/x.tmp").constData(),
                     QFile::encodeName(folder + "/x").constData()) == 0);
    QTest::qWait(300);
    QCOMPARE(spied(arrived), QStringList{"x"});
    QCOMPARE(spied(removed), QStringList());

    QVERIFY(QFile::remove(folder + "/x"));
    QTRY_COMPARE(spied(removed), QStringList{"x"});
    QTest::qWait(200);
    QCOMPARE(spied(arrived), QStringList{"x"});
    QCOMPARE(spied(removed), QStringList{"x"});
}

void TestLinuxPorts::watchSurvivesFolderRemoval()
{
    PtyDevice pty;
    QTemporaryDir dir;
    const QString folder = dir.path() + "/portolan/ports";
    QVERIFY(QDir().mkpath(folder));
    QVERIFY(QFile::link(pty.slavePath(), folder + "/p"));
    LinuxDeviceWatch watch(folder, LinuxDeviceWatch::DevFolderWatch::Never);
    QSignalSpy arrived(&watch, &DeviceWatch::portArrived);
    QSignalSpy removed(&watch, &DeviceWatch::portRemoved);

    QVERIFY(QDir(dir.path() + "/portolan").removeRecursively());
    QTRY_COMPARE(spied(removed), QStringList{"p"});
    QTRY_VERIFY(QFileInfo(folder).isDir()); // made again
    QVERIFY(QFile::link(pty.slavePath(), folder + "/q"));
    QTRY_COMPARE(spied(arrived), QStringList{"q"});
}

void TestLinuxPorts::devChangesThatAreNoPortAreQuiet()
{
    LinuxDeviceWatch watch(QString(), LinuxDeviceWatch::DevFolderWatch::Always);
    QVERIFY(watch.watchesDevFolder());
    QSignalSpy arrived(&watch, &DeviceWatch::portArrived);
    QSignalSpy removed(&watch, &DeviceWatch::portRemoved);
    QFile file("/dev/portolan-test-not-a-port");
    if (!file.open(QIODevice::WriteOnly))
        QSKIP("/dev is not writable here");
    file.close();
    QTest::qWait(200);
    file.remove();
    QTest::qWait(200);
    QCOMPARE(arrived.count(), 0);
    QCOMPARE(removed.count(), 0);
}

void TestLinuxPorts::linkOlderThanItsDevice_data()
{
    QTest::addColumn<bool>("pty");
    QTest::addColumn<bool>("listed");
    // A device node made again after its link (an adapter plugged in again) is the same port.
    QTest::newRow("device") << false << true;
    // A pty made after the link has the number of one that went: it is another program's.
    QTest::newRow("pty") << true << false;
}

void TestLinuxPorts::linkOlderThanItsDevice()
{
    QFETCH(bool, pty);
    QFETCH(bool, listed);
    QTemporaryDir dir;
    const QString folder = dir.path() + "/ports";
    QVERIFY(QDir().mkpath(folder));
    std::unique_ptr<PtyDevice> device;
    QString target = dir.path() + "/ttyUSB0";
    if (pty) {
        // Learn the number the next pty gets, free it, link to it, and take it again.
        target = PtyDevice().slavePath();
        if (QFileInfo::exists(target))
            QSKIP("another program took the number at once");
    }
    QVERIFY(QFile::link(target, folder + "/dev"));
    QTest::qWait(20); // a clock tick after the link
    if (pty) {
        device = std::make_unique<PtyDevice>();
        if (device->slavePath() != target)
            QSKIP("the kernel gave the new terminal another number");
    } else {
        QFile node(target);
        QVERIFY(node.open(QIODevice::WriteOnly));
    }
    QCOMPARE(virtualPorts(folder), listed ? QStringList{"dev"} : QStringList());
}

void TestLinuxPorts::linkDropsWhenItsPtyGoes_data()
{
    QTest::addColumn<bool>("slaveHeld");
    QTest::addColumn<bool>("numberReused");
    QTest::addColumn<bool>("chained");
    // The program still has the port open when its device dies (kill -9): the pty goes at once.
    QTest::newRow("master closed, slave still open") << true << false << false;
    QTest::newRow("both ends closed") << false << false << false;
    // Another program's terminal takes the number before the watch has looked.
    QTest::newRow("number taken again") << false << true << false;
    // The link leads to another link elsewhere, which leads to the pty.
    QTest::newRow("through a chain of links") << false << false << true;
}

void TestLinuxPorts::linkDropsWhenItsPtyGoes()
{
    QFETCH(bool, slaveHeld);
    QFETCH(bool, numberReused);
    QFETCH(bool, chained);
    auto pty = std::make_unique<PtyDevice>();
    QVERIFY(pty->isOpen());
    const QString target = pty->slavePath();
    QTemporaryDir dir;
    QTemporaryDir hops;
    const QString folder = dir.path();
    // The link is younger than its pty, as a publisher makes them; waiting lets the clock tick
    // between the two, and again before the number can be handed out anew.
    QTest::qWait(20);
    if (chained) {
        QVERIFY(QFile::link(target, hops.path() + "/hop"));
        QVERIFY(QFile::link(hops.path() + "/hop", folder + "/dev"));
    } else {
        QVERIFY(QFile::link(target, folder + "/dev"));
    }
    LinuxDeviceWatch watch(folder, LinuxDeviceWatch::DevFolderWatch::Never);
    QSignalSpy arrived(&watch, &DeviceWatch::portArrived);
    QSignalSpy removed(&watch, &DeviceWatch::portRemoved);
    QCOMPARE(virtualPorts(folder), QStringList{"dev"});
    QTest::qWait(20);

    std::unique_ptr<PtyDevice> other;
    if (slaveHeld) {
        pty->closeMaster();
    } else {
        pty.reset();
        if (numberReused) {
            other = std::make_unique<PtyDevice>();
            if (!QFileInfo::exists(target))
                QSKIP("the kernel gave the new terminal another number");
        }
    }
    QTRY_COMPARE_WITH_TIMEOUT(spied(removed), QStringList{"dev"}, 10000);
    QCOMPARE(virtualPorts(folder), QStringList());
    // A reused number brings no arrival: the terminal there is not the link's.
    QTest::qWait(200);
    QCOMPARE(spied(arrived), QStringList());
    QCOMPARE(spied(removed), QStringList{"dev"});
}

QTEST_GUILESS_MAIN(TestLinuxPorts)
#include "tst_linuxports.moc"
