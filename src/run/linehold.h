#pragma once

// The printed and captured lines of portolan-run, held in order until what they say is known. A
// Send row whose command awaits its reply is printed only once the verdict is in: a failed one
// ends with " !reply", as a received frame with a bad CRC ends with " !crc". Every line after it
// waits behind it, so the lines keep their order. A line is held at most until the verdicts
// before it come, which is the longest reply time; beyond a limit of bytes held the oldest lines
// go out as they stand, so a long reply time on a busy line costs bounded memory. Plain code
// (QtCore only): the runner tells it what was sent and decided.

#include "files/messagecapture.h"

#include <QString>
#include <deque>
#include <functional>
#include <unordered_set>

namespace run {

class LineHold
{
public:
    /// Takes each line as it goes out, in order.
    using Output = std::function<void(const QString &line)>;
    /// What a failed command's Send row ends with.
    static constexpr const char *kFailedMark = files::kFailedReplyMarker;
    /// The most bytes (counted as UTF-16 characters) held before the oldest lines go out as
    /// they stand.
    static constexpr qint64 kDefaultLimit = qint64(16) * 1024 * 1024;

    explicit LineHold(Output output, qint64 limit = kDefaultLimit);

    /// A Send row's line: the next command sent, counted from 0 in the order they left.
    void addSend(const QString &line);
    /// Any other row's line.
    void add(const QString &line);
    /// The next command sent (counted from 0, in the same order as the Send rows) awaits a
    /// verdict, or not: until told, its Send row is held.
    void told(bool awaitsVerdict);
    /// Command `command`'s verdict came.
    void decided(qint64 command, bool failed);
    /// Everything held goes out, a Send row still awaiting its verdict as it stands.
    void releaseAll();

    /// Lines held now.
    int held() const { return int(m_lines.size()); }

private:
    struct Line
    {
        QString text;
        qint64 command; ///< the command of a Send row, -1 for other rows
    };
    void release(bool all);
    void output(Line &line);

    Output m_output;
    qint64 m_limit;
    std::deque<Line> m_lines;
    qint64 m_heldChars = 0;
    qint64 m_sendRows = 0;                 ///< Send rows added
    qint64 m_told = 0;                     ///< commands told
    qint64 m_sendsOut = 0;                 ///< Send rows gone out
    std::unordered_set<qint64> m_awaiting; ///< commands told that await a verdict
    std::unordered_set<qint64> m_failed;   ///< failed commands whose Send row has not gone out
};

} // namespace run
