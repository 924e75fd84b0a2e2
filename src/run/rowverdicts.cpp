#include "run/rowverdicts.h"

#include "commandrow/commandrow.h"
#include "run/commandsource.h"

#include <cmath>

namespace run {

namespace {

constexpr qint64 kNsPerUs = 1000;
/// Below this many µs each value is kept as it is.
constexpr qint64 kExactUs = 1024;
/// Above it, a value keeps its top this many bits.
constexpr int kKeptBits = 6;

/// The lowest value of `us`'s bucket, and its width.
qint64 bucketWidth(qint64 us)
{
    if (us < kExactUs)
        return 1;
    int bits = 0;
    while ((us >> bits) >= (qint64{2} << kKeptBits))
        ++bits;
    return qint64{1} << bits;
}

} // namespace

std::optional<commandrow::Expectation> replyRule(const std::optional<commandrow::Expectation> &own,
                                                 int expectReplyMs)
{
    if (own)
        return own;
    if (expectReplyMs <= 0)
        return std::nullopt;
    commandrow::Expectation any;
    commandrow::ReplyPattern::parse(QStringLiteral("*"), &any.pattern);
    any.withinMs = expectReplyMs;
    return any;
}

void RowLatencies::add(qint64 ns)
{
    ns = qMax<qint64>(0, ns);
    const qint64 us = ns / kNsPerUs;
    const qint64 width = bucketWidth(us);
    ++m_counts[us - us % width];
    ++m_count;
    m_max = qMax(m_max, ns);
}

qint64 RowLatencies::percentile(double percent) const
{
    if (m_count == 0)
        return 0;
    const auto rank = qMax<qint64>(1, qint64(std::ceil(percent / 100.0 * double(m_count))));
    qint64 seen = 0;
    for (const auto &bucket : m_counts) {
        seen += bucket.second;
        if (seen >= rank)
            return qMin(m_max, (bucket.first + bucketWidth(bucket.first) / 2) * kNsPerUs);
    }
    return m_max;
}

RowVerdicts::RowVerdicts(const CommandSource &source, int expectReplyMs, int passes)
    : m_namePasses(passes > 1)
{
    m_rows.resize(source.texts.size());
    for (int i = 0; i < source.texts.size(); ++i) {
        Row &row = m_rows[i];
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
    if (row.reasons.size() < kReasonsPerRow)
        row.reasons << QStringLiteral("pass %1: %2").arg(QString::number(pass), verdict.reason);
    if (m_firstFailures.size() < kFirstFailures) {
        m_firstFailures << (m_namePasses
                                ? QStringLiteral("%1 (pass %2): %3")
                                      .arg(row.label, QString::number(pass), verdict.reason)
                                : QStringLiteral("%1: %2").arg(row.label, verdict.reason));
    }
}

} // namespace run
