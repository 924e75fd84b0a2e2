// The file rules around loading and saving: where the file dialogs start, the suffix a save
// name gets, saving a writable file in a folder the user may not write, and saves that fail.
// Permission cases run the small fileprobe program as the unprivileged user "nobody", since
// tests run as root.

#include "files/filepaths.h"
#include "files/textsave.h"
#include "support/filesizelimit.h"
#include "support/testfiles.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>
#include <sys/stat.h>
#include <unistd.h>

namespace {

/// Runs the file probe as "nobody" when we are root (as ourselves otherwise, where the
/// permissions apply to us already); `environment` adds variables. Returns the exit code, or
/// -1 when it could not run.
int runProbe(const QStringList &args, QByteArray *output = nullptr,
             const QStringList &environment = {})
{
    QProcess probe;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const QString &pair : environment)
        env.insert(pair.section('=', 0, 0), pair.section('=', 1));
    probe.setProcessEnvironment(env);
    if (geteuid() == 0) {
        probe.start(QStringLiteral("setpriv"),
                    QStringList{"--reuid=65534", "--regid=65534", "--clear-groups", "--",
                                QStringLiteral(PORTOLAN_FILEPROBE)} +
                        args);
    } else {
        probe.start(QStringLiteral(PORTOLAN_FILEPROBE), args);
    }
    if (!probe.waitForFinished(30000) || probe.exitStatus() != QProcess::NormalExit)
        return -1;
    if (output)
        *output = probe.readAllStandardOutput().trimmed();
    return probe.exitCode();
}

/// Every file and folder under `folder` (hidden ones too), by path relative to it.
QStringList treeOf(const QString &folder)
{
    QStringList entries;
    QDirIterator it(folder, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        entries << QDir(folder).relativeFilePath(it.next());
    entries.sort();
    return entries;
}

ino_t inodeOf(const QString &path)
{
    struct stat info;
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? info.st_ino : 0;
}

} // namespace

class TestFileAccess : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void textSuffix_data();
    void textSuffix();
    void startPath();
    void writableFolderAsUser();
    void startPathAsUser();
    void saveInPlaceWhereFolderIsReadOnly_data();
    void saveInPlaceWhereFolderIsReadOnly();
    void failedSaveKeepsOldFile_data();
    void failedSaveKeepsOldFile();

private:
    std::unique_ptr<QTemporaryDir> m_dir;
    QString path(const QString &name) const { return m_dir->filePath(name); }
};

void TestFileAccess::initTestCase()
{
    if (geteuid() == 0 && QStandardPaths::findExecutable(QStringLiteral("setpriv")).isEmpty())
        QSKIP("running as root without setpriv: the permission cases need another user");
}

void TestFileAccess::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    // The other user must reach the folder: readable and searchable, not writable.
    QVERIFY(QFile::setPermissions(
        m_dir->path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup |
                           QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther));
}

void TestFileAccess::textSuffix_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("saved");
    QTest::newRow("bare name") << "cmd"
                               << "cmd.txt";
    QTest::newRow("with .txt") << "cmd.txt"
                               << "cmd.txt";
    QTest::newRow("other suffix kept") << "cmd.log"
                                       << "cmd.log";
    QTest::newRow("trailing dot") << "cmd."
                                  << "cmd.txt";
    QTest::newRow("dot in folder only") << "v1.2/cmd"
                                        << "v1.2/cmd.txt";
    QTest::newRow("existing file without suffix") << "plain"
                                                  << "plain";
    QTest::newRow("existing folder") << "sub"
                                     << "sub";
    QTest::newRow("cancelled") << ""
                               << "";
}

void TestFileAccess::textSuffix()
{
    QFETCH(QString, typed);
    QFETCH(QString, saved);
    QVERIFY(writeFile(path("plain"), "x"));
    QVERIFY(QDir(m_dir->path()).mkpath("sub"));
    const QString typedPath = typed.isEmpty() ? typed : path(typed);
    const QString savedPath = saved.isEmpty() ? saved : path(saved);
    QCOMPARE(files::withTextSuffix(typedPath), savedPath);
}

// Before any file is chosen the dialogs start in the program's folder where the user may write
// there, and in the documents folder (or home, where there is none) where not.
void TestFileAccess::startPath()
{
    const QByteArray oldHome = qgetenv("HOME");
    QVERIFY(qputenv("HOME", m_dir->path().toLocal8Bit()));
    const QString program = path("bin");
    const auto yes = [](const QString &) { return true; };
    QStringList asked;
    const auto no = [&asked](const QString &folder) {
        asked << folder;
        return false;
    };
    QCOMPARE(files::fileDialogStartPath(program, yes), program);
    QCOMPARE(files::fileDialogStartPath(program, no), QDir::homePath());
    QVERIFY(QDir(m_dir->path()).mkpath("Documents"));
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    QVERIFY2(documents.startsWith(m_dir->path()), qPrintable(documents));
    QCOMPARE(files::fileDialogStartPath(program, no), documents);
    QCOMPARE(asked, (QStringList{program, program}));
    qputenv("HOME", oldHome);
}

void TestFileAccess::writableFolderAsUser()
{
    QVERIFY(QDir(m_dir->path()).mkpath("open"));
    QVERIFY(::chmod(QFile::encodeName(path("open")).constData(), 0777) == 0);
    QCOMPARE(runProbe({"writable", path("open")}), 0);
    QCOMPARE(runProbe({"writable", m_dir->path()}), 1); // ours, not the user's
    QCOMPARE(runProbe({"writable", path("missing")}), 1);
}

// An installed program (in a folder the user cannot write) starts the dialogs in the user's
// documents; a copy in a folder of the user's own starts them beside itself.
void TestFileAccess::startPathAsUser()
{
    QVERIFY(QDir(m_dir->path()).mkpath("home/Documents"));
    QVERIFY(QDir(m_dir->path()).mkpath("portable"));
    QVERIFY(::chmod(QFile::encodeName(path("portable")).constData(), 0777) == 0);
    const QStringList env{"HOME=" + path("home"), "XDG_CONFIG_HOME=" + path("home/.config")};
    QByteArray start;
    QCOMPARE(runProbe({"start", m_dir->path()}, &start, env), 0);
    QCOMPARE(QString::fromLocal8Bit(start), path("home/Documents"));
    QCOMPARE(runProbe({"start", path("portable")}, &start, env), 0);
    QCOMPARE(QString::fromLocal8Bit(start), path("portable"));
}

void TestFileAccess::saveInPlaceWhereFolderIsReadOnly_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("mode"); // of the file; 0: no file
    QTest::addColumn<bool>("saved");
    QTest::newRow("writable file") << "cmd.txt" << 0666 << true;
    QTest::newRow("read-only file") << "cmd.txt" << 0644 << false;
    QTest::newRow("new file") << "new.txt" << 0 << false;
}

// The folder belongs to root and only the file may be written by the user: the file is then
// written in place (same node, no temporary file left behind).
void TestFileAccess::saveInPlaceWhereFolderIsReadOnly()
{
    QFETCH(QString, name);
    QFETCH(int, mode);
    QFETCH(bool, saved);
    const QByteArray old = "Old,01 0300 00 01\nSecond,02\n";
    if (mode != 0) {
        QVERIFY(writeFile(path(name), old));
        QVERIFY(::chmod(QFile::encodeName(path(name)).constData(), mode_t(mode)) == 0);
    }
    const ino_t before = inodeOf(path(name));
    QCOMPARE(runProbe({"save", path(name), "New,03"}), saved ? 0 : 1);
    if (saved) {
        QCOMPARE(readFile(path(name)), QByteArray("New,03\n"));
        QCOMPARE(inodeOf(path(name)), before);
    } else if (mode != 0) {
        QCOMPARE(readFile(path(name)), old);
    } else {
        QVERIFY(!QFileInfo::exists(path(name)));
    }
    const QStringList expected = mode != 0 ? QStringList{name} : QStringList{};
    QCOMPARE(QDir(m_dir->path()).entryList(QDir::Files | QDir::Hidden), expected);
}

void TestFileAccess::failedSaveKeepsOldFile_data()
{
    QTest::addColumn<QString>("target"); // the save's file name, in the test's folder
    QTest::addColumn<QString>("old");    // a file there before the save
    QTest::addColumn<int>("sizeLimit");  // on the files this process writes; 0: none
    QTest::newRow("target is a folder") << "folder"
                                        << "folder/old.txt" << 0;
    QTest::newRow("folder does not exist") << "missing/cmd.txt"
                                           << "cmd.txt" << 0;
    QTest::newRow("a file where the folder should be") << "cmd.txt/new.txt"
                                                       << "cmd.txt" << 0;
    QTest::newRow("write fails half-way") << "cmd.txt"
                                          << "cmd.txt" << 64;
    // A folder the user may not write, with a read-only file in it: "read-only file" of
    // saveInPlaceWhereFolderIsReadOnly, run as another user.
}

// A save that fails says so and leaves what was on disk as it was: the old file's bytes, and no
// file or folder made beside it.
void TestFileAccess::failedSaveKeepsOldFile()
{
    QFETCH(QString, target);
    QFETCH(QString, old);
    QFETCH(int, sizeLimit);
    const QByteArray oldBytes = "Old,01 0300 00 01\nSecond,02\n";
    QVERIFY(QDir(m_dir->path()).mkpath("folder"));
    QVERIFY(writeFile(path(old), oldBytes));
    const QStringList before = treeOf(m_dir->path());
    QStringList lines;
    for (int row = 0; row < 15; ++row)
        lines << QStringLiteral("row %1,01 0300 00 01 02 03 04 05").arg(row);

    bool saved = true;
    if (sizeLimit > 0) {
        FileSizeLimit limit(static_cast<rlim_t>(sizeLimit));
        QVERIFY(limit.ok());
        saved = files::saveTextLines(path(target), lines);
    } else {
        saved = files::saveTextLines(path(target), lines);
    }
    QVERIFY(!saved);
    QCOMPARE(readFile(path(old)), oldBytes);
    QCOMPARE(treeOf(m_dir->path()), before);
}

QTEST_GUILESS_MAIN(TestFileAccess)
#include "tst_fileaccess.moc"
