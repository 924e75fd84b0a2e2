// The log's workbench at 10 M logged rows (or the count given as the first argument): the bytes
// the log keeps per row with no filter or column on, counting every row that holds a pattern,
// switching a filter on and off, exporting CSV and pcapng (speed, and memory that must not grow
// with the log), and copying 100,000 selected rows. Prints its figures; exits non-zero when a
// goal is missed: find and filter within 1 s, exports at 100 MB/s or more with at most 50 MB of
// growth, 12 bytes a row, a copy of 100,000 rows within 1 s.

#include "benchutil.h"
#include "codec/framecodec.h"
#include "files/bytepattern.h"
#include "files/logcopy.h"
#include "files/logexport.h"
#include "files/logsearch.h"
#include "files/messagelogmodel.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QIODevice>
#include <QVector>

#include <cstdio>

namespace {

using Kind = files::MessageLogModel::Kind;

/// A device that counts what it is given and keeps none of it.
class Sink : public QIODevice
{
public:
    Sink() { open(QIODevice::WriteOnly); }
    qint64 written = 0;

protected:
    qint64 readData(char *, qint64) override { return -1; }
    qint64 writeData(const char *, qint64 size) override
    {
        written += size;
        return size;
    }
};

bool check(const char *what, bool ok)
{
    std::printf("  %-46s %s\n", what, ok ? "ok" : "MISSED");
    return ok;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int rows = argc > 1 ? QByteArray(argv[1]).toInt() : 10000000;
    files::MessageLogModel log;
    // A line's traffic: a command, its reply, now and then a reply with a bad CRC, and noise.
    QVector<QByteArray> frames;
    for (int order = 0; order < 16; ++order)
        frames << codec::frameOf(QByteArray::fromHex("01") + char(order), 0x5AA5, true);
    QByteArray bad = frames[3];
    bad[bad.size() - 1] = char(bad.at(bad.size() - 1) ^ 1);
    qint64 time = 1767225600000000LL;
    for (int i = 0; i < rows; ++i) {
        const int row = log.takeRow();
        time += 500;
        if (i % 1000 == 999)
            log.setRow(row, Kind::Receive, bad, true, time);
        else if (i % 5000 == 17)
            log.setRow(row, Kind::Unframed, QByteArray::fromHex("0D0A"), true, time);
        else
            log.setRow(row, i % 2 ? Kind::Receive : Kind::Send, frames[(i / 2) % 16], true, time);
    }
    log.publish();
    bool ok = true;
    std::printf("log_workbench: %d rows\n", rows);
    const double perRow = double(log.storageBytes()) / rows;
    std::printf("  store: %.2f bytes a row\n", perRow);
    ok &= check("<= 12 bytes a row, no filter or column on", perRow <= 12.0);

    QElapsedTimer clock;
    clock.start();
    QVector<int> matches;
    files::findMatches(log, files::parseBytePattern("?? 01 0B", nullptr), 0, log.rowCount(),
                       &matches);
    const double findS = clock.nsecsElapsed() / 1e9;
    std::printf("  find: %d matches counted in %.3f s\n", matches.size(), findS);
    ok &= check("count every match (and so the next) <= 1 s", findS <= 1.0);

    const long rssBefore = bench::statusKb("VmRSS");
    clock.restart();
    log.setFilter(files::RowFilter::BadCrc);
    const double filterS = clock.nsecsElapsed() / 1e9;
    const int bad_rows = log.rowCount();
    clock.restart();
    log.setFilter(files::RowFilter::Receive);
    const double receiveS = clock.nsecsElapsed() / 1e9;
    const long filterKb = bench::statusKb("VmRSS") - rssBefore;
    clock.restart();
    log.setFilter(files::RowFilter::All);
    const double allS = clock.nsecsElapsed() / 1e9;
    std::printf("  filter: bad CRC (%d rows) %.3f s, Receive %.3f s (+%ld kB), all %.3f s\n",
                bad_rows, filterS, receiveS, filterKb, allS);
    ok &= check("switch a filter <= 1 s", qMax(filterS, qMax(receiveS, allS)) <= 1.0);

    for (const files::ExportFormat format :
         {files::ExportFormat::Csv, files::ExportFormat::Pcapng}) {
        const long before = bench::statusKb("VmRSS");
        Sink sink;
        files::LogExport exporter(log, format);
        clock.restart();
        long peak = before;
        while (!exporter.finished()) {
            exporter.step(&sink, 20000);
            peak = qMax(peak, bench::statusKb("VmRSS"));
        }
        const double s = clock.nsecsElapsed() / 1e9;
        const double mbps = sink.written / 1e6 / s;
        const char *name = format == files::ExportFormat::Csv ? "CSV" : "pcapng";
        std::printf("  export %s: %.0f MB in %.2f s, %.0f MB/s, memory +%ld kB\n", name,
                    sink.written / 1e6, s, mbps, peak - before);
        ok &= check(format == files::ExportFormat::Csv ? "CSV >= 100 MB/s" : "pcapng >= 100 MB/s",
                    mbps >= 100.0);
        ok &= check("export memory grows <= 50 MB", peak - before <= qint64(50) * 1024);
    }

    QVector<int> selected;
    for (int row = 0; row < qMin(rows, 100000); ++row)
        selected << row;
    clock.restart();
    const QString copied = files::copiedLines(log, selected);
    const double copyS = clock.nsecsElapsed() / 1e9;
    std::printf("  copy: %d rows, %d characters in %.3f s\n", selected.size(), copied.size(),
                copyS);
    ok &= check("copy 100,000 rows <= 1 s", copyS <= 1.0);
    return ok ? 0 : 1;
}
