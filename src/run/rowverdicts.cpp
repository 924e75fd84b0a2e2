/*
 * Gives each command text a row with the rule its replies are held to, then files each verdict
 * under the run's totals and, by index, its row, keeping only the first failure texts.
 */
#include "run/rowverdicts.h"

#include "commandrow/commandrow.h"
#include "run/commandsource.h"

namespace run {

std::optional<commandrow::Expectation> replyRule(const std::optional<commandrow::Expectation> &own,
                                                 int expectReplyMs)
{
    // The row's own rule wins, even with expectReplyMs at 0.
    if (own)
        return own;
    if (expectReplyMs <= 0)
        return std::nullopt;
    commandrow::Expectation any;
    commandrow::ReplyPattern::parse(QStringLiteral("*"), &any.pattern);
    any.withinMs = expectReplyMs;
    return any;
}

RowVerdicts::RowVerdicts(const CommandSource &source, int expectReplyMs, int passes)
    : m_namePasses(passes > 1)
{
    m_rows.resize(source.texts.size());
    for (int i = 0; i < source.texts.size(); ++i) {
        Row &row = m_rows[i];
        // Past the list's end value() is empty, and the command text becomes the label.
        const QString name = source.names.value(i);
        row.label = name.trimmed().isEmpty() ? source.texts.at(i) : name;
        // A delay sends nothing, so nothing answers it.
        if (!commandrow::isDelayRow(source.texts.at(i)))
            row.rule = replyRule(source.expectations.value(i), expectReplyMs);
        m_anyChecked = m_anyChecked || row.rule.has_value();
    }
}

void RowVerdicts::add(int text, qint64 pass, const sending::ReplyVerdict &verdict)
{
    // Counted before the index check: a verdict with text -1 still enters the totals, but no row.
    m_total.add(verdict);
    if (text < 0 || text >= m_rows.size())
        return;
    Row &row = m_rows[text];
    switch (verdict.kind) {
    case sending::ReplyVerdict::Kind::Answered:
        ++row.answered;
        row.latency.add(verdict.latencyNs);
        return;
    case sending::ReplyVerdict::Kind::Wrong:
        ++row.wrong;
        break;
    case sending::ReplyVerdict::Kind::Missing:
        ++row.missing;
        break;
    }
    // Only failures get here: after 7 of them a row counts 7 but keeps 5 reasons.
    if (row.reasons.size() < kReasonsPerRow)
        row.reasons << QStringLiteral("pass %1: %2").arg(QString::number(pass), verdict.reason);
    if (m_firstFailures.size() < kFirstFailures) {
        // One arg() call fills every place, so a %1 inside a label stays literal.
        m_firstFailures << (m_namePasses
                                ? QStringLiteral("%1 (pass %2): %3")
                                      .arg(row.label, QString::number(pass), verdict.reason)
                                : QStringLiteral("%1: %2").arg(row.label, verdict.reason));
    }
}

} // namespace run
