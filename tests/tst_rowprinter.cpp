// How portolan-run prints its rows: into a pipe whose reader keeps up, falls behind and catches
// up, never reads (the queue's limit, then an end that gives up), or goes away; and into a
// regular file. Every row either reaches the reader whole and in order or is counted.

#include "run/rowprinter.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace {

/// The reader of the pipe the rows are printed into.
enum class Reader {
    KeepsUp,       ///< reads after every row
    CatchesUpLate, ///< reads nothing until the end, then everything
    NeverReads,
    GoesAway, ///< closes its end before the first row
    File,     ///< not a pipe: a regular file
};

/// Line `i`, 50 bytes with its "\n".
QByteArray lineOf(int i)
{
    return QByteArray::number(i).rightJustified(8, '0') + QByteArray(41, 'x');
}

QByteArray readAll(int fd)
{
    QByteArray bytes;
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n <= 0)
            return bytes;
        bytes.append(buffer, int(n));
    }
}

} // namespace

Q_DECLARE_METATYPE(Reader)

class TestRowPrinter : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void rowsPrintedOrCounted_data();
    void rowsPrintedOrCounted();
};

void TestRowPrinter::initTestCase()
{
    // As portolan-run does: a reader that goes away ends the printing, not the program.
    std::signal(SIGPIPE, SIG_IGN);
}

void TestRowPrinter::rowsPrintedOrCounted_data()
{
    QTest::addColumn<Reader>("reader");
    QTest::addColumn<int>("rows");
    QTest::addColumn<bool>("hurried");
    QTest::addColumn<int>("printed");
    QTest::addColumn<QString>("notPrinted");

    // Rows of 50 bytes, a pipe of 4 KB (81 rows) and a queue of 8 KB (163 rows).
    QTest::newRow("reader keeps up") << Reader::KeepsUp << 1000 << false << 1000 << QString();
    QTest::newRow("regular file") << Reader::File << 1000 << false << 1000 << QString();
    // The end waits for a reader that starts again within its patience.
    QTest::newRow("reader catches up after the end")
        << Reader::CatchesUpLate << 150 << false << 150 << QString();
    // Past the queue's limit printing stops for good: the rows queued and all after them are
    // counted, even when the reader reads again.
    QTest::newRow("reader falls past the queue")
        << Reader::CatchesUpLate << 1000 << false << 81
        << "919 rows could not be printed: stdout fell more than 8 KB behind";
    QTest::newRow("reader never reads, a signal at the end")
        << Reader::NeverReads << 150 << true << 81
        << "69 rows could not be printed: stdout was not read";
    QTest::newRow("reader never reads, patience runs out")
        << Reader::NeverReads << 150 << false << 81
        << "69 rows could not be printed: stdout was not read";
    QTest::newRow("reader goes away") << Reader::GoesAway << 1000 << false << 0
                                      << "1000 rows could not be printed: stdout was closed";
}

void TestRowPrinter::rowsPrintedOrCounted()
{
    QFETCH(Reader, reader);
    QFETCH(int, rows);
    QFETCH(bool, hurried);
    QFETCH(int, printed);
    QFETCH(QString, notPrinted);

    QTemporaryDir dir;
    int ends[2] = {-1, -1};
    if (reader == Reader::File) {
        const QByteArray path = QFile::encodeName(dir.filePath("rows"));
        ends[1] = ::open(path.constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
        ends[0] = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
    } else {
        QCOMPARE(::pipe2(ends, O_CLOEXEC), 0);
        if (::fcntl(ends[1], F_SETPIPE_SZ, 4096) != 4096)
            QSKIP("a pipe of 4 KB cannot be had here");
        ::fcntl(ends[0], F_SETFL, O_NONBLOCK);
    }
    QVERIFY(ends[0] >= 0 && ends[1] >= 0);
    if (reader == Reader::GoesAway)
        ::close(ends[0]);

    QByteArray got;
    QByteArray expected;
    {
        run::RowPrinter printer(ends[1], qint64(8) * 1024);
        QSignalSpy ended(&printer, &run::RowPrinter::ended);
        for (int i = 0; i < rows; ++i) {
            printer.print(lineOf(i));
            expected += lineOf(i) + '\n';
            if (reader == Reader::KeepsUp)
                got += readAll(ends[0]);
        }
        QElapsedTimer clock;
        clock.start();
        printer.end(hurried);
        // A reader that catches up reads before the event loop turns: the end's patience is
        // counted from the end, and a busy machine may hold the loop up for a while.
        while (ended.isEmpty() && clock.elapsed() < 10000) {
            if (reader != Reader::NeverReads && reader != Reader::GoesAway)
                got += readAll(ends[0]);
            ended.wait(10);
        }
        QCOMPARE(ended.size(), 1);
        if (reader != Reader::GoesAway)
            got += readAll(ends[0]);
        QCOMPARE(printer.notPrintedText(), notPrinted);
        QCOMPARE(printer.rowsNotPrinted() + printed, qint64(rows));
    }
    QCOMPARE(got.count('\n'), printed);
    QVERIFY(expected.startsWith(got));
    if (reader != Reader::GoesAway)
        ::close(ends[0]);
    ::close(ends[1]);
}

QTEST_GUILESS_MAIN(TestRowPrinter)
#include "tst_rowprinter.moc"
