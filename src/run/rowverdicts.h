#pragma once

// What came of each command row's replies over a run of portolan-run: the reply rule each row
// is held to, its counts, latencies and first reasons, the run's totals and its first failures,
// for the summary line and the JUnit report. Plain code (QtCore only).

#include "commandrow/expectation.h"
#include "send/replycheck.h"

#include <QString>
#include <QStringList>
#include <QVector>
#include <optional>

namespace run {

struct CommandSource;

/// The reply a command must get: the one its row expects, else, with `expectReplyMs` above 0,
/// any framed reply (with a good CRC when the CRC is on) within that time; else none.
std::optional<commandrow::Expectation> replyRule(const std::optional<commandrow::Expectation> &own,
                                                 int expectReplyMs);

class RowVerdicts
{
public:
    /// Reasons kept per row, and failures kept for the summary.
    static constexpr int kReasonsPerRow = 5;
    static constexpr int kFirstFailures = 3;

    struct Row
    {
        QString label; ///< the row's name, or its command text when it has none
        std::optional<commandrow::Expectation> rule;
        qint64 answered = 0;
        qint64 wrong = 0;
        qint64 missing = 0;
        sending::LatencyHistogram latency;
        QStringList reasons; ///< the first failures, "pass 3: no reply within 200 ms"

        qint64 decided() const { return answered + wrong + missing; }
        qint64 failed() const { return wrong + missing; }
    };

    /// The rows of `source` (one per text), held to replyRule with `expectReplyMs`; the
    /// reasons name the pass when there are `passes` above 1.
    RowVerdicts(const CommandSource &source, int expectReplyMs, int passes);

    int size() const { return int(m_rows.size()); }
    const Row &row(int text) const { return m_rows.at(text); }
    /// Whether any row's command expects a reply.
    bool anyChecked() const { return m_anyChecked; }

    /// A verdict on the command of row `text` sent in pass `pass` (counted from 1).
    void add(int text, qint64 pass, const sending::ReplyVerdict &verdict);

    /// All verdicts together.
    const sending::ReplyStats &total() const { return m_total; }
    /// The run's first failures, "Read (pass 3): reply 01 83 02 does not match 01 03 02 ?? ??".
    const QStringList &firstFailures() const { return m_firstFailures; }

private:
    QVector<Row> m_rows;
    bool m_anyChecked = false;
    bool m_namePasses = false;
    sending::ReplyStats m_total;
    QStringList m_firstFailures;
};

} // namespace run
