/*
 * Turns the verdicts of a run into a JUnit XML document and saves it. junitXml first counts the
 * rows that carry a rule, because the suite's opening tag holds the totals, then goes through the
 * same rows again to write a test case for each. runProblem supplies the text of one extra test
 * case when something besides the replies went wrong. writeJUnitReport builds the whole document
 * in memory before saving, and junitTargetProblem can be asked beforehand whether the target can
 * be written.
 */
#include "run/junitreport.h"

#include "files/textsave.h"

#include <QDir>
#include <QFileInfo>
#include <QSaveFile>
#include <QXmlStreamWriter>

namespace run {

namespace {

/// `text` with what XML cannot hold (control characters, lone surrogates, U+FFFE and U+FFFF)
/// replaced by U+FFFD: a row's name is written as the file gave it.
QString xmlText(QString text)
{
    for (int i = 0; i < text.size(); ++i) {
        const ushort c = text.at(i).unicode();
        bool valid = c >= 0x20 || c == '\t' || c == '\n' || c == '\r';
        // A high surrogate is kept only with its low half right after it, and the extra step of i
        // skips that half, which would otherwise be replaced as a lone one. With a high surrogate
        // followed by 'A', only the surrogate is replaced and 'A' is checked next.
        if (QChar::isHighSurrogate(c)) {
            valid = i + 1 < text.size() && text.at(i + 1).isLowSurrogate();
            if (valid) {
                ++i;
                continue;
            }
        } else if (QChar::isLowSurrogate(c) || c == 0xFFFE || c == 0xFFFF) {
            valid = false;
        }
        if (!valid)
            text[i] = QChar(QChar::ReplacementCharacter);
    }
    return text;
}

// Nanoseconds as milliseconds with three decimals: 1234567 becomes "1.235".
QString milliseconds(qint64 ns)
{
    return QString::number(double(ns) / 1e6, 'f', 3);
}

void property(QXmlStreamWriter &xml, const QString &name, const QString &value)
{
    xml.writeStartElement(QStringLiteral("property"));
    xml.writeAttribute(QStringLiteral("name"), name);
    xml.writeAttribute(QStringLiteral("value"), xmlText(value));
    xml.writeEndElement();
}

// Takes any latency type with count(), percentile() and maxNs(). With no latency measured, the
// three latency properties are left out rather than written as zero.
template <typename Latencies>
void figures(QXmlStreamWriter &xml, qint64 answered, qint64 wrong, qint64 missing,
             const Latencies &latency)
{
    property(xml, QStringLiteral("answered"), QString::number(answered));
    property(xml, QStringLiteral("wrong"), QString::number(wrong));
    property(xml, QStringLiteral("missing"), QString::number(missing));
    if (latency.count() == 0)
        return;
    property(xml, QStringLiteral("latency_p50_ms"), milliseconds(latency.percentile(50)));
    property(xml, QStringLiteral("latency_p95_ms"), milliseconds(latency.percentile(95)));
    property(xml, QStringLiteral("latency_max_ms"), milliseconds(latency.maxNs()));
}

/// Problems of the run beyond its replies: a stop, a lost port, commands not sent.
QString runProblem(const RunReport &report)
{
    // Works on a copy with the reply figures cleared, so that summaryText tells only of other
    // problems; wrong or missing replies already show as failures of their rows. An empty result
    // means no error test case.
    RunReport beyond = report;
    beyond.repliesExpected = false;
    beyond.answered = beyond.wrong = beyond.missing = beyond.badCrcReplies = 0;
    beyond.firstFailures.clear();
    return summaryText(beyond);
}

} // namespace

QString junitTargetProblem(const QString &fileName)
{
    if (fileName.isEmpty())
        return QStringLiteral("no file name");
    if (!files::isSaveTarget(fileName))
        return QStringLiteral("it is not a regular file");
    const QFileInfo info(fileName);
    if (!info.absoluteDir().exists())
        return QStringLiteral("its folder does not exist");
    // A file beside it is what the report is written to first.
    QSaveFile probe(fileName);
    // Only a trial: cancelling discards the temporary file, and an existing target keeps its
    // content.
    if (probe.open(QIODevice::WriteOnly)) {
        probe.cancelWriting();
        return QString();
    }
    // The folder may refuse a new file while the existing target still accepts writing.
    if (info.exists() && info.isWritable())
        return QString(); // written in place, as a save does
    return probe.errorString();
}

QByteArray junitXml(const JUnitRun &run)
{
    const RunReport &report = run.report;
    const QString problem = runProblem(report);
    // These count rows, not replies: a row with three failed replies adds 1 to failures. A row
    // without a rule is no test, and one with nothing decided counts as skipped. The loop that
    // writes the test cases has to use the same conditions, or the totals would disagree with it.
    qint64 tests = 0;
    qint64 failures = 0;
    qint64 skipped = 0;
    if (run.rows) {
        for (int i = 0; i < run.rows->size(); ++i) {
            const RowVerdicts::Row &row = run.rows->row(i);
            if (!row.rule)
                continue;
            ++tests;
            failures += row.failed() > 0 ? 1 : 0;
            skipped += row.decided() == 0 ? 1 : 0;
        }
    }
    // The error case counts as a test too: five rows with a rule plus a problem give tests="6" and
    // errors="1".
    const int errors = problem.isEmpty() ? 0 : 1;

    QByteArray bytes;
    QXmlStreamWriter xml(&bytes);
    xml.setAutoFormatting(true);
    xml.writeStartDocument();
    xml.writeStartElement(QStringLiteral("testsuite"));
    xml.writeAttribute(QStringLiteral("name"), QStringLiteral("portolan-run"));
    xml.writeAttribute(QStringLiteral("tests"), QString::number(tests + errors));
    xml.writeAttribute(QStringLiteral("failures"), QString::number(failures));
    xml.writeAttribute(QStringLiteral("errors"), QString::number(errors));
    xml.writeAttribute(QStringLiteral("skipped"), QString::number(skipped));
    xml.writeAttribute(QStringLiteral("time"), QString::number(run.seconds, 'f', 3));
    if (run.started.isValid())
        xml.writeAttribute(QStringLiteral("timestamp"), run.started.toString(Qt::ISODate));

    xml.writeStartElement(QStringLiteral("properties"));
    property(xml, QStringLiteral("command_file"), run.commandFile);
    property(xml, QStringLiteral("port"), run.port);
    property(xml, QStringLiteral("sent"), QString::number(report.sent));
    property(xml, QStringLiteral("planned"), QString::number(report.planned));
    property(xml, QStringLiteral("bad_crc_replies"), QString::number(report.badCrcReplies));
    if (run.rows) {
        const sending::ReplyStats &total = run.rows->total();
        figures(xml, total.answered, total.wrong, total.missing, total.latency);
    }
    xml.writeEndElement(); // properties

    // rows may be null; the suite then has no test cases for rows, but can still hold the one for
    // a problem.
    for (int i = 0; run.rows && i < run.rows->size(); ++i) {
        const RowVerdicts::Row &row = run.rows->row(i);
        if (!row.rule)
            continue;
        xml.writeStartElement(QStringLiteral("testcase"));
        xml.writeAttribute(QStringLiteral("name"), xmlText(row.label));
        xml.writeAttribute(QStringLiteral("classname"), xmlText(run.className));
        xml.writeStartElement(QStringLiteral("properties"));
        property(xml, QStringLiteral("expected_reply"), row.rule->description());
        figures(xml, row.answered, row.wrong, row.missing, row.latency);
        xml.writeEndElement(); // properties
        if (row.decided() == 0) {
            xml.writeStartElement(QStringLiteral("skipped"));
            xml.writeAttribute(QStringLiteral("message"),
                               QStringLiteral("no verdict: the run ended before one came"));
            xml.writeEndElement();
        } else if (row.failed() > 0) {
            // The message reads, for example, "3 of 10 failed: 2 wrong, 1 missing"; a kind with a
            // count of zero is left out.
            QStringList kinds;
            if (row.wrong > 0)
                kinds << QStringLiteral("%1 wrong").arg(row.wrong);
            if (row.missing > 0)
                kinds << QStringLiteral("%1 missing").arg(row.missing);
            xml.writeStartElement(QStringLiteral("failure"));
            xml.writeAttribute(QStringLiteral("message"),
                               QStringLiteral("%1 of %2 failed: %3")
                                   .arg(row.failed())
                                   .arg(row.decided())
                                   .arg(kinds.join(QStringLiteral(", "))));
            xml.writeAttribute(QStringLiteral("type"), QStringLiteral("reply"));
            xml.writeCharacters(xmlText(row.reasons.join(QLatin1Char('\n'))));
            xml.writeEndElement();
        }
        xml.writeEndElement(); // testcase
    }
    if (!problem.isEmpty()) {
        xml.writeStartElement(QStringLiteral("testcase"));
        xml.writeAttribute(QStringLiteral("name"), QStringLiteral("run"));
        xml.writeAttribute(QStringLiteral("classname"), xmlText(run.className));
        xml.writeStartElement(QStringLiteral("error"));
        xml.writeAttribute(QStringLiteral("message"), xmlText(problem));
        xml.writeEndElement();
        xml.writeEndElement();
    }
    xml.writeEndElement(); // testsuite
    xml.writeEndDocument();
    return bytes;
}

bool writeJUnitReport(const QString &fileName, const JUnitRun &run, QString *error)
{
    const QByteArray bytes = junitXml(run);
    QString why;
    const bool saved = files::saveTextFile(fileName, [&](QIODevice *file) {
        if (file->write(bytes) == bytes.size())
            return true;
        // Copied now, while the device is at hand: it is only passed to this callback.
        why = file->errorString();
        return false;
    });
    // Without a write error to quote, the target is examined for a reason; if that finds none
    // either, a general text is used, so a caller that passed `error` gets some explanation with
    // each failure.
    if (!saved && error)
        *error = why.isEmpty() ? junitTargetProblem(fileName) : why;
    if (!saved && error && error->isEmpty())
        *error = QStringLiteral("it could not be written");
    return saved;
}

} // namespace run
