/*
 * Judges a run from its counts and puts the outcome in one line. summaryText asks succeeded first
 * and returns early when there is nothing to tell; otherwise it gathers parts in a fixed order,
 * from the failure that ended the run to the first failing rows, and joins them with semicolons.
 */
#include "run/runreport.h"

#include <QStringList>

namespace run {

namespace {

QString counted(qint64 count, const char *one, const char *many)
{
    return QStringLiteral("%1 %2").arg(count).arg(QLatin1String(count == 1 ? one : many));
}

} // namespace

bool succeeded(const RunReport &report)
{
    // badCrcReplies is not tested here: a bad CRC fails the run only if its command is also
    // counted as wrong or missing.
    return report.failure.isEmpty() && report.unencodable == 0 && report.sent >= report.planned &&
           report.wrong == 0 && report.missing == 0;
}

QString summaryText(const RunReport &report)
{
    const bool good = succeeded(report);
    if (good && !report.repliesExpected)
        return QString();
    QStringList parts;
    if (!report.failure.isEmpty())
        parts << report.failure;
    if (report.unencodable > 0)
        parts << counted(report.unencodable, "command gave no frame", "commands gave no frame");
    if (report.sent < report.planned)
        parts << QStringLiteral("%1 of %2 %3 not sent")
                     .arg(report.planned - report.sent)
                     .arg(report.planned)
                     .arg(QLatin1String(report.planned == 1 ? "command was" : "commands were"));
    // Shares are taken of the commands with a verdict, not of those sent: answered 37, wrong 0 and
    // missing 3 read "3 of 40 commands got no reply".
    const qint64 decided = report.answered + report.wrong + report.missing;
    const char *commands = decided == 1 ? "command got" : "commands got";
    if (report.missing > 0)
        parts << QStringLiteral("%1 of %2 %3 no reply")
                     .arg(report.missing)
                     .arg(decided)
                     .arg(QLatin1String(commands));
    if (report.wrong > 0)
        parts << QStringLiteral("%1 of %2 %3 a wrong reply")
                     .arg(report.wrong)
                     .arg(decided)
                     .arg(QLatin1String(commands));
    if (report.badCrcReplies > 0)
        parts << counted(report.badCrcReplies, "reply had a bad CRC", "replies had a bad CRC");
    if (report.repliesExpected && !report.replyFigures.isEmpty())
        parts << report.replyFigures;
    if (!report.firstFailures.isEmpty())
        parts << QStringLiteral("first failures: ") +
                     report.firstFailures.join(QStringLiteral("; "));
    return parts.join(QStringLiteral("; "));
}

} // namespace run
