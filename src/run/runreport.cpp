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
    return report.failure.isEmpty() && report.unencodable == 0 && report.sent >= report.planned &&
           (!report.repliesExpected || report.unanswered == 0);
}

QString summaryText(const RunReport &report)
{
    if (succeeded(report))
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
    if (report.repliesExpected && report.unanswered > 0)
        parts << QStringLiteral("%1 of %2 %3 no reply")
                     .arg(report.unanswered)
                     .arg(report.sent)
                     .arg(QLatin1String(report.sent == 1 ? "command got" : "commands got"));
    if (report.badCrcReplies > 0)
        parts << counted(report.badCrcReplies, "reply had a bad CRC", "replies had a bad CRC");
    return parts.join(QStringLiteral("; "));
}

} // namespace run
