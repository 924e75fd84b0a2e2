#pragma once

// A command row's expected reply: a pattern over the payload of the frame that should answer it
// (the bytes between the length byte and the CRC) and the time it has to come in. A pattern is
// hex pairs, "??" for any byte, and a final "*" for any rest: "01 03 02 ?? ??". In a command
// file it is a remark after the command, "(expect 01 03 02 ?? ?? within 200)", which a program
// that knows nothing of it drops with every other remark. QtCore only.

#include <QByteArray>
#include <QMetaType>
#include <QString>

namespace commandrow {

/// The time a reply has when none is given, in ms.
constexpr int kDefaultReplyMs = 500;
/// The longest time a reply may be given, in ms: an hour.
constexpr int kMaxReplyMs = 3600 * 1000;
/// The most bytes a pattern names: more than any frame's payload holds.
constexpr int kMaxPatternBytes = 1024;

class ReplyPattern
{
public:
    /// Reads a pattern: hex pairs and "??", blanks between them allowed, a "*" only at the end.
    /// False, with the reason in `error`, for anything else; an empty text is no pattern.
    static bool parse(const QString &text, ReplyPattern *pattern, QString *error = nullptr);

    /// The pattern as it is written: upper-case pairs one blank apart, "*" last.
    QString text() const;
    /// Whether a payload matches: as long as the pattern (or longer with a final "*"), each
    /// byte equal where the pattern names one.
    bool matches(const char *data, int size) const;
    bool matches(const QByteArray &payload) const
    {
        return matches(payload.constData(), int(payload.size()));
    }
    bool isEmpty() const { return m_bytes.isEmpty() && !m_anyRest; }
    bool operator==(const ReplyPattern &other) const
    {
        return m_bytes == other.m_bytes && m_mask == other.m_mask && m_anyRest == other.m_anyRest;
    }

private:
    QByteArray m_bytes; ///< the bytes named; 0 where the pattern says "??"
    QByteArray m_mask;  ///< 0xFF where a byte is named, 0 for "??"
    bool m_anyRest = false;
};

struct Expectation
{
    ReplyPattern pattern;
    int withinMs = kDefaultReplyMs;

    /// The remark that carries it in a command file: "(expect 01 03 02 ?? ?? within 200)".
    QString remark() const;
    /// "01 03 02 ?? ?? within 200 ms", as the window shows it.
    QString description() const;
    bool operator==(const Expectation &other) const
    {
        return pattern == other.pattern && withinMs == other.withinMs;
    }
};

/// Where a row's remarks hold an expectation: the first "(expect ...)" group in them.
struct ExpectRemark
{
    bool found = false; ///< a group that begins "(expect" is there
    bool valid = false; ///< and it reads as an expectation
    Expectation expectation;
    QString error;  ///< why it does not read, when it does not
    int begin = -1; ///< where the group stands in the remarks: its "(" and one past its ")"
    int end = -1;
};

/// Finds and reads the expectation among a row's remarks (the text after its command).
/// "(expect PATTERN)" or "(expect PATTERN within MS)", case as written, blanks free.
ExpectRemark findExpectation(const QString &remarks);

/// A row's remarks with its expectation set (replacing the group there, else in front of the
/// other remarks) or, with `expectation` null, taken out; every other remark stays as it was.
QString withExpectation(const QString &remarks, const Expectation *expectation);

} // namespace commandrow

// An expectation travels in a QVariant: the command table keeps a row's with the row.
Q_DECLARE_METATYPE(commandrow::Expectation)
