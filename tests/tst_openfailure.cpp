// Why a port did not open: the reasons as plain code, and the box "Open fail" on real ptys,
// with the cases that need an ordinary user (root ignores file modes and exclusive ttys) run by
// this program again as "nobody".
#include "app/dialog.h"
#include "serial/openfailure.h"
#include "serial/seriallink.h"
#include "support/modalcatcher.h"
#include "support/ptydevice.h"
#include "support/testwindow.h"
#include "ui/portpanel.h"

#include <QComboBox>
#include <QProcess>
#include <QSerialPort>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

using serial::OpenError;
using serial::PathAccess;
using serial::PortSystem;

// Checks what happens when a port will not open, at three depths. The pure wording function is fed
// made-up path facts for Unix and Windows, a serial link is opened on a real pty, and a whole test
// window is driven while its message box is caught. The window attempt is condensed into an
// OpenOutcome, whose five box strings are checked by one helper. When an ordinary user is needed,
// main starts in a child role, makes the same window attempt, and prints the outcome as lines that
// the parent test turns back into those strings.
Q_DECLARE_METATYPE(serial::OpenError)
Q_DECLARE_METATYPE(serial::PortSystem)
Q_DECLARE_METATYPE(serial::PathAccess)

namespace {

const char kChildFlag[] = "--open-as-child";

/// What the user was shown after trying to open `path` in a test window.
struct OpenOutcome
{
    // Read from the panel after the attempt, independently of whether a box was caught, so a
    // successful open that still shows a box can be noticed.
    bool opened = false;
    QStringList box; ///< title, text, informative text, "parent" or "no parent", buttons
};

// Makes one complete attempt through the window. The catcher is created before openPort() so that
// it is in place when a box comes up. The box list stays empty if none was caught, and last() is
// only asked for when there is one.
OpenOutcome openInWindow(const QString &path)
{
    auto w = makeTestWindow();
    ModalCatcher boxes;
    w->ui->comboBox_Comm->setEditText(path);
    w->part<ui::PortPanel>().openPort();
    OpenOutcome outcome;
    outcome.opened = w->part<ui::PortPanel>().isOpen();
    if (boxes.count() > 0) {
        const CaughtBox b = boxes.last();
        // The order of these five entries is a contract: checkBox() reads them by index, and the
        // child process prints them in the same order.
        outcome.box = QStringList{b.title, b.text, b.informativeText,
                                  b.hasParent ? "parent" : "no parent", b.buttons.join(',')};
    }
    return outcome;
}

/// The child: opens `path` and prints what the user was shown, one line each.
int openAsChild(const QString &path)
{
    // The first line printed is "opened" or "failed", then comes one line per box entry. The
    // parent splits the output at line feeds, so an entry has to stay on one line to keep its
    // position.
    const OpenOutcome outcome = openInWindow(path);
    QTextStream out(stdout);
    out << (outcome.opened ? "opened" : "failed") << '\n';
    for (const QString &line : outcome.box)
        out << line << '\n';
    // A port that failed to open is still a successful run of the child. A non-zero exit code
    // therefore tells the parent that the program itself did not run properly.
    return 0;
}

/// What a path looks like; `lockRoom` >= 0: its lock file's name is too long, and its last name
/// may have that many bytes.
PathAccess pathAccess(bool exists, bool dangling, bool readWrite, int lockRoom = -1)
{
    PathAccess access;
    access.exists = exists;
    access.danglingLink = dangling;
    access.readWrite = readWrite;
    // The default of -1 leaves the lock name acceptable. Zero is a real value: the name is too
    // long and the folder alone has used up all the room.
    access.lockNameTooLong = lockRoom >= 0;
    access.lockNameRoom = lockRoom;
    return access;
}

/// The most bytes a name in `folder` may have for the serial port's lock file of that path
/// ("LCK.." and the path, slashes made underscores) to fit a file name of 255 bytes.
int lockableNameBytes(const QString &folder)
{
    // The limit counts bytes, so the folder is measured in its encoded form. A slash and the
    // underscore replacing it are one byte each, which keeps the length unchanged. For "/tmp/abc"
    // the folder with its slash takes 9 bytes, leaving 255 - 5 - 9 = 241 for the last name.
    return 255 - 5 - QFile::encodeName(folder + '/').size();
}

// A failing QCOMPARE returns from this helper only, not from the test that called it, so callers
// use it as their last step. The size is compared first because the at() calls below need all five
// entries.
void checkBox(const QStringList &box, const QString &reason)
{
    QCOMPARE(box.size(), 5);
    QCOMPARE(box.at(0), QString("Title"));
    QCOMPARE(box.at(1), QString("Open fail"));
    QVERIFY2(box.at(2).contains(reason), qPrintable(box.at(2)));
    QCOMPARE(box.at(3), QString("no parent"));
    QCOMPARE(box.at(4), QString("OK"));
}

} // namespace

class TestOpenFailure : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { QCoreApplication::setAttribute(Qt::AA_DontUseNativeDialogs, true); }
    void reasons_data();
    void reasons();
    void onPty_data();
    void onPty();
    void linkOpenResult_data();
    void linkOpenResult();
    void asOrdinaryUser_data();
    void asOrdinaryUser();
};

// Each expected reason is a fragment that has to occur in the full text, so two rows can check
// different parts of one message.
void TestOpenFailure::reasons_data()
{
    QTest::addColumn<PortSystem>("system");
    QTest::addColumn<QString>("path");
    QTest::addColumn<OpenError>("error");
    QTest::addColumn<PathAccess>("access");
    QTest::addColumn<QString>("reason");

    const PortSystem unix = PortSystem::Unix;
    QTest::newRow("no port chosen") << unix << "" << OpenError::DeviceNotFound
                                    << pathAccess(false, false, false) << "No port is chosen";
    QTest::newRow("missing") << unix << "/dev/ttyUSB7" << OpenError::DeviceNotFound
                             << pathAccess(false, false, false)
                             << "The device /dev/ttyUSB7 does not exist (unplugged, or its link";
    // A name without a slash is expected to be reported with its /dev/ folder in front.
    QTest::newRow("bare name is a /dev entry")
        << unix << "ttyUSB7" << OpenError::DeviceNotFound << pathAccess(false, false, false)
        << "/dev/ttyUSB7 does not exist";
    QTest::newRow("dangling link")
        << unix << "/run/p/dev" << OpenError::DeviceNotFound << pathAccess(false, true, false)
        << "/run/p/dev is a link to a device that is gone";
    // The path exists here, yet the reported error decides the wording.
    QTest::newRow("present but no device") << unix << "/dev/ttyS9" << OpenError::DeviceNotFound
                                           << pathAccess(true, false, true) << "does not exist";
    QTest::newRow("permission") << unix << "/dev/ttyACM0" << OpenError::Permission
                                << pathAccess(true, false, false)
                                << "Permission denied for /dev/ttyACM0";
    QTest::newRow("permission hint") << unix << "/dev/ttyACM0" << OpenError::Permission
                                     << pathAccess(true, false, false) << "dialout group";
    // Same error code as the permission rows; only readWrite differs. If the path may be read and
    // written, the refusal must come from another holder, so the text says busy.
    QTest::newRow("busy") << unix << "/dev/ttyACM0" << OpenError::Permission
                          << pathAccess(true, false, true)
                          << "/dev/ttyACM0 is busy: another program has it open or locked";
    // Also a Permission error with read and write access, but the lock name being too long takes
    // precedence over the busy wording.
    QTest::newRow("name too long to lock")
        << unix << "/run/p/long" << OpenError::Permission << pathAccess(true, false, true, 40)
        << "The port /run/p/long cannot be locked: its path is too long for the name of its "
           "lock file. Give it a name of at most 40 bytes (for a link, rename the link).";
    // With no room left, no new name could fit, so the advice changes from renaming to using a
    // shorter path.
    QTest::newRow("folder too long to lock")
        << unix << "/run/p/long" << OpenError::Permission << pathAccess(true, false, true, 0)
        << "its path is too long for the name of its lock file. Open it through a shorter path.";
    QTest::newRow("other") << unix << "/dev/ttyACM0" << OpenError::Other
                           << pathAccess(true, false, true) << "/dev/ttyACM0: Input/output error";

    // COM names: no paths, links, lock files or groups to speak of.
    const PortSystem windows = PortSystem::Windows;
    QTest::newRow("windows: no port chosen")
        << windows << "" << OpenError::DeviceNotFound << PathAccess()
        << "No port is chosen: pick one in \"Com Port\".";
    QTest::newRow("windows: missing")
        << windows << "COM7" << OpenError::DeviceNotFound << PathAccess()
        << "The port COM7 does not exist (the device is unplugged, or Windows gave it another "
           "COM number).";
    QTest::newRow("windows: in use") << windows << "COM7" << OpenError::Permission << PathAccess()
                                     << "The port COM7 is busy: another program has it open.";
    QTest::newRow("windows: other")
        << windows << "COM7" << OpenError::Other << PathAccess() << "COM7: Input/output error";
}

void TestOpenFailure::reasons()
{
    QFETCH(PortSystem, system);
    QFETCH(QString, path);
    QFETCH(OpenError, error);
    QFETCH(PathAccess, access);
    QFETCH(QString, reason);
    const QString text = serial::openFailureReason(
        path, error, QStringLiteral("Input/output error"), access, system);
    QVERIFY2(text.contains(reason), qPrintable(text));
    if (system == PortSystem::Windows) {
        // The pattern is unanchored, so it also matches inside longer words: "lock" would reject
        // "locked". It is applied to every Windows row on top of that row's own expected text.
        const QRegularExpression linuxWords("link|dialout|/dev/|lock|path");
        QVERIFY2(!text.contains(linuxWords), qPrintable(text));
    }
}

// An empty reason means that the port has to open without any box.
void TestOpenFailure::onPty_data()
{
    QTest::addColumn<QString>("setup");
    QTest::addColumn<QString>("reason");
    QTest::newRow("removed link") << "removed link"
                                  << "does not exist";
    QTest::newRow("link to a gone device") << "dangling link"
                                           << "a device that is gone";
    QTest::newRow("locked by another port") << "locked"
                                            << "is busy";
    QTest::newRow("opens") << "plain"
                           << "";
    // The serial port names the lock file after the link's whole path.
    QTest::newRow("link name that fits the lock file") << "link name +0"
                                                       << "";
    // The %1 is filled in by the test, because the room depends on the temporary folder's path.
    QTest::newRow("link name a byte too long") << "link name +1"
                                               << "Give it a name of at most %1 bytes";
}

void TestOpenFailure::onPty()
{
    QFETCH(QString, setup);
    QFETCH(QString, reason);
    PtyDevice device;
    QVERIFY(device.isOpen());
    QTemporaryDir dir;
    QString path = device.slavePath();
    QSerialPort holder;
    if (setup == "removed link") {
        path = dir.filePath("dev");
        QVERIFY(QFile::link(device.slavePath(), path));
        QVERIFY(QFile::remove(path));
    } else if (setup == "dangling link") {
        path = dir.filePath("dev");
        // A symbolic link can be made to a target that does not exist; "gone" is never created.
        QVERIFY(QFile::link(dir.filePath("gone"), path));
    } else if (setup.startsWith("link name")) {
        const int room = lockableNameBytes(dir.path());
        // The third word of the setup is the offset from the longest name that fits. With 241
        // bytes of room, "+0" gives 241 letters and a lock name of exactly 255 bytes, while "+1"
        // gives 242 letters and 256 bytes.
        path = dir.filePath(QString(room + setup.section(' ', 2).toInt(), QLatin1Char('n')));
        QVERIFY(QFile::link(device.slavePath(), path));
        if (reason.contains("%1"))
            reason = reason.arg(room);
    } else if (setup == "locked") {
        // Another program's port on the same device holds its lock file.
        holder.setPortName(device.slavePath());
        // The holder is declared at function level so that it stays open, and keeps its lock,
        // during the attempt below.
        QVERIFY2(holder.open(QIODevice::ReadWrite), qPrintable(holder.errorString()));
    }
    const OpenOutcome outcome = openInWindow(path);
    if (reason.isEmpty()) {
        QVERIFY(outcome.opened);
        QCOMPARE(outcome.box, QStringList());
        return;
    }
    QVERIFY(!outcome.opened);
    checkBox(outcome.box, reason);
}

void TestOpenFailure::linkOpenResult_data()
{
    QTest::addColumn<QString>("setup");
    QTest::addColumn<bool>("opened");
    QTest::addColumn<OpenError>("error");
    QTest::addColumn<QString>("reason");
    // The error in this row is only a filler: the test returns before comparing it when the port
    // opens.
    QTest::newRow("opens") << "plain" << true << OpenError::Other << "";
    QTest::newRow("no such device")
        << "missing" << false << OpenError::DeviceNotFound << "does not exist";
    QTest::newRow("locked by another port") << "locked" << false << OpenError::Permission
                                            << "is busy: another program has it open or locked";
    // The setup doubles as the path when it starts with a slash. Only the prefix is expected,
    // leaving the system's own error text free to vary.
    QTest::newRow("no serial port") << "/dev/null" << false << OpenError::Other << "/dev/null: ";
}

void TestOpenFailure::linkOpenResult()
{
    // The link says how opening went: the kind of failure, and the words the window and
    // portolan-run show.
    QFETCH(QString, setup);
    QFETCH(bool, opened);
    QFETCH(OpenError, error);
    QFETCH(QString, reason);
    PtyDevice device;
    QVERIFY(device.isOpen());
    QString path = device.slavePath();
    QSerialPort holder;
    if (setup == "missing") {
        path = QStringLiteral("/dev/portolan-no-such-tty");
    } else if (setup == "locked") {
        holder.setPortName(device.slavePath());
        QVERIFY2(holder.open(QIODevice::ReadWrite), qPrintable(holder.errorString()));
    } else if (setup.startsWith('/')) {
        path = setup;
    }
    serial::SerialLink link;
    const serial::OpenResult result = link.open({path, 115200, QSerialPort::NoParity});
    // The result's conversion to bool, its opened field and the link's own state all have to
    // agree.
    QCOMPARE(bool(result), opened);
    QCOMPARE(result.opened, opened);
    QCOMPARE(link.isOpen(), opened);
    if (opened) {
        QCOMPARE(result.reason, QString());
        return;
    }
    QCOMPARE(result.error, error);
    QVERIFY2(result.reason.contains(reason), qPrintable(result.reason));
}

void TestOpenFailure::asOrdinaryUser_data()
{
    QTest::addColumn<QString>("setup");
    QTest::addColumn<QString>("reason");
    QTest::newRow("no permission") << "chmod 000"
                                   << "Permission denied for";
    QTest::newRow("no permission hint") << "chmod 000"
                                        << "Join the dialout group";
    QTest::newRow("held exclusively") << "TIOCEXCL"
                                      << "is busy";
}

void TestOpenFailure::asOrdinaryUser()
{
    QFETCH(QString, setup);
    QFETCH(QString, reason);
    // Changing to another user and giving a folder away both need root.
    if (geteuid() != 0)
        QSKIP("needs root to run this program again as nobody with a device it may not open");
    const QString setpriv = QStandardPaths::findExecutable("setpriv");
    if (setpriv.isEmpty())
        QSKIP("setpriv is not installed");

    PtyDevice device;
    QVERIFY(device.isOpen());
    const QByteArray slave = QFile::encodeName(device.slavePath());
    int exclusive = -1;
    if (setup == "chmod 000") {
        QCOMPARE(::chmod(slave.constData(), 0), 0);
    } else {
        // Anyone may open it, but it is held exclusively (root would pass anyway).
        QCOMPARE(::chmod(slave.constData(), 0666), 0);
        // This descriptor must stay open until the child has finished, since the exclusive mode
        // set on it is what refuses the child. The 0666 mode above rules out file permissions as
        // the cause.
        exclusive = ::open(slave.constData(), O_RDWR | O_NOCTTY | O_CLOEXEC);
        QVERIFY(exclusive >= 0);
        QCOMPARE(::ioctl(exclusive, TIOCEXCL), 0);
    }

    // nobody's own runtime folder, so the window finds one it may use.
    QTemporaryDir runtime;
    // 65534 is the same user and group id that setpriv is given below; a runtime folder has to
    // belong to its user and be closed to others.
    QCOMPARE(::chown(QFile::encodeName(runtime.path()).constData(), 65534, 65534), 0);
    QCOMPARE(::chmod(QFile::encodeName(runtime.path()).constData(), 0700), 0);
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("XDG_RUNTIME_DIR", runtime.path());
    env.insert("QT_QPA_PLATFORM", "offscreen");
    child.setProcessEnvironment(env);
    // Clearing the supplementary groups keeps the child from reaching the device through a group
    // inherited from root. The flag and the device path make up the three arguments main() looks
    // for.
    child.start(setpriv, {"--reuid=65534", "--regid=65534", "--clear-groups",
                          QCoreApplication::applicationFilePath(), kChildFlag, device.slavePath()});
    // The result is kept and checked only after the exclusive hold is released, because a failing
    // QVERIFY would return at once and skip that cleanup.
    const bool finished = child.waitForFinished(30000);
    if (exclusive >= 0) {
        ::ioctl(exclusive, TIOCNXCL);
        ::close(exclusive);
    }
    QVERIFY(finished);
    const QString err = QString::fromLocal8Bit(child.readAllStandardError());
    // The program may lie in a folder that nobody cannot enter. That shows as a non-zero exit with
    // this message and skips the test, whereas a refused device still exits with 0.
    if (child.exitCode() != 0 && err.contains("Permission denied"))
        QSKIP(qPrintable("nobody cannot run this program here: " + err.left(200)));
    QCOMPARE(child.exitCode(), 0);
    QStringList lines = QString::fromUtf8(child.readAllStandardOutput()).split('\n');
    // Six lines are needed: the status and five box entries. The final line feed adds an empty
    // seventh, which is why this is a minimum and only five lines are passed on.
    QVERIFY2(lines.size() >= 6, qPrintable(lines.join('|') + err));
    QCOMPARE(lines.takeFirst(), QString("failed"));
    checkBox(lines.mid(0, 5), reason);
}

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    // The child role is settled before QTest sees the arguments, as qExec would try to read the
    // flag as one of its own options. The application object comes first because both roles create
    // widgets.
    if (argc == 3 && qstrcmp(argv[1], kChildFlag) == 0)
        return openAsChild(QString::fromLocal8Bit(argv[2]));
    TestOpenFailure test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_openfailure.moc"
