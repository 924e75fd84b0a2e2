// Expected replies: their pattern read, written and matched, and their remark in a command file.
#include "commandrow/expectation.h"

#include <QRegularExpression>

namespace commandrow {

namespace {

// Gives 0 to 15 for a digit of either case and -1 for anything else, so a caller has to test the
// sign before building a byte from it.
int hexValue(QChar c)
{
    const ushort u = c.unicode();
    if (u >= '0' && u <= '9')
        return u - '0';
    if (u >= 'a' && u <= 'f')
        return u - 'a' + 10;
    if (u >= 'A' && u <= 'F')
        return u - 'A' + 10;
    return -1;
}

// Only space and tab part the pairs of a pattern; a line break between them is refused as part of
// a bad pair.
bool isBlank(QChar c)
{
    return c == QLatin1Char(' ') || c == QLatin1Char('\t');
}

// Returns false in every case, so a caller can store the reason and leave in one statement; a null
// `error` drops the text.
bool fail(QString *error, const QString &text)
{
    if (error)
        *error = text;
    return false;
}

} // namespace

// Reads into a local pattern and copies it out only once the whole text has passed, so a failed
// call leaves `*pattern` as it was.
bool ReplyPattern::parse(const QString &text, ReplyPattern *pattern, QString *error)
{
    ReplyPattern read;
    const int size = int(text.size());
    int i = 0;
    const auto skipBlanks = [&] {
        while (i < size && isBlank(text.at(i)))
            ++i;
    };
    skipBlanks();
    if (i == size)
        return fail(error, QStringLiteral("the pattern is empty"));
    while (i < size) {
        const QChar c = text.at(i);
        if (c == QLatin1Char('*')) {
            ++i;
            skipBlanks();
            if (i < size)
                return fail(error, QStringLiteral("\"*\" stands only at the end of a pattern"));
            read.m_anyRest = true;
            break;
        }
        // Catches a lone last character and a pair split by a blank: "5 A" fails here instead of
        // being read as 5A.
        if (i + 1 >= size || isBlank(text.at(i + 1)))
            return fail(error,
                        QStringLiteral("\"%1\" is not a pair of hex digits or \"??\"").arg(c));
        const QChar d = text.at(i + 1);
        // matches() relies on the zero stored here: a payload byte masked with 0 gives 0, which
        // has to equal the stored byte.
        if (c == QLatin1Char('?') && d == QLatin1Char('?')) {
            read.m_bytes.append(char(0));
            read.m_mask.append(char(0));
        } else if (hexValue(c) >= 0 && hexValue(d) >= 0) {
            read.m_bytes.append(char(hexValue(c) * 16 + hexValue(d)));
            read.m_mask.append(char(0xFF));
        } else {
            return fail(
                error,
                QStringLiteral("\"%1%2\" is not a pair of hex digits or \"??\"").arg(c).arg(d));
        }
        // Tested after the append, so 1024 bytes pass and the 1025th is refused.
        if (read.m_bytes.size() > kMaxPatternBytes)
            return fail(error,
                        QStringLiteral("a pattern names at most %1 bytes").arg(kMaxPatternBytes));
        i += 2;
        skipBlanks();
    }
    *pattern = read;
    return true;
}

QString ReplyPattern::text() const
{
    static const char digits[] = "0123456789ABCDEF";
    QString out;
    out.reserve(int(m_bytes.size()) * 3 + 1);
    for (int i = 0; i < m_bytes.size(); ++i) {
        if (i > 0)
            out += QLatin1Char(' ');
        // The mask decides, not the byte, because a named 00 is stored as 0 too.
        if (m_mask.at(i) == 0) {
            out += QLatin1String("??");
        } else {
            // Unsigned, because shifting a negative char would index before the start of `digits`;
            // A5 gives 'A' and '5'.
            const auto b = quint8(m_bytes.at(i));
            out += QLatin1Char(digits[b >> 4]);
            out += QLatin1Char(digits[b & 0xF]);
        }
    }
    if (m_anyRest) {
        if (!m_bytes.isEmpty())
            out += QLatin1Char(' ');
        out += QLatin1Char('*');
    }
    return out;
}

bool ReplyPattern::matches(const char *data, int size) const
{
    const int named = int(m_bytes.size());
    // "01 03" takes exactly two bytes, "01 03 *" two or more, and a bare "*" even an empty
    // payload. The test also keeps the loop below inside `data`.
    if (size < named || (size > named && !m_anyRest))
        return false;
    const char *bytes = m_bytes.constData();
    const char *mask = m_mask.constData();
    for (int i = 0; i < named; ++i) {
        if ((data[i] & mask[i]) != bytes[i])
            return false;
    }
    return true;
}

// findExpectation() can read this form back: the pattern text has no ")" that would end the group
// early.
QString Expectation::remark() const
{
    return QStringLiteral("(expect %1 within %2)").arg(pattern.text()).arg(withinMs);
}

QString Expectation::description() const
{
    return QStringLiteral("%1 within %2 ms").arg(pattern.text()).arg(withinMs);
}

ExpectRemark findExpectation(const QString &remarks)
{
    ExpectRemark found;
    // The lookahead wants a blank or ")" after the word, so "(expected ...)" stays an ordinary
    // remark. "(expect)" does match, and then fails in parse() as an empty pattern.
    static const QRegularExpression group(QStringLiteral("\\(\\s*expect(?=[\\s)])([^)]*)\\)"),
                                          QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch match = group.match(remarks);
    if (!match.hasMatch()) {
        // A group begun and never closed is an expectation that does not read.
        static const QRegularExpression open(QStringLiteral("\\(\\s*expect(?=\\s|$)"),
                                             QRegularExpression::CaseInsensitiveOption);
        const QRegularExpressionMatch begun = open.match(remarks);
        if (begun.hasMatch()) {
            found.found = true;
            found.begin = int(begun.capturedStart());
            // With no ")" to stop at, the group takes in the rest of the remarks, and
            // withExpectation() replaces or removes all of that.
            found.end = int(remarks.size());
            found.error = QStringLiteral("the expected reply has no closing \")\"");
        }
        return found;
    }
    found.found = true;
    found.begin = int(match.capturedStart());
    found.end = int(match.capturedEnd());
    QString body = match.captured(1).trimmed();
    Expectation expectation;
    // The lazy capture leaves a trailing "ms" outside the number: "within 200ms" and "within 200
    // ms" both capture "200".
    static const QRegularExpression within(QStringLiteral("(?:^|\\s)within\\s+(\\S+?)\\s*(?:ms)?$"),
                                           QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch time = within.match(body);
    if (time.hasMatch()) {
        bool ok = false;
        // Read as 64 bits so that a number too large for an int reaches the range test; one too
        // large even for that clears `ok`.
        const qint64 ms = time.captured(1).toLongLong(&ok);
        if (!ok || ms < 1 || ms > kMaxReplyMs) {
            found.error = QStringLiteral("\"%1\" is no time in ms from 1 to %2")
                              .arg(time.captured(1))
                              .arg(kMaxReplyMs);
            return found;
        }
        expectation.withinMs = int(ms);
        body = body.left(int(time.capturedStart())).trimmed();
    }
    // On failure `found` and the positions stay set while `valid` stays false, so a group that
    // does not read can still be replaced.
    if (!ReplyPattern::parse(body, &expectation.pattern, &found.error))
        return found;
    found.valid = true;
    found.expectation = expectation;
    return found;
}

QString withExpectation(const QString &remarks, const Expectation *expectation)
{
    const ExpectRemark found = findExpectation(remarks);
    QString rest = remarks;
    int at = 0;
    if (found.found) {
        rest.remove(found.begin, found.end - found.begin);
        // Taking the group out of "a (expect 01) b" leaves two blanks, with `at` on the second;
        // dropping that one gives "a b". In "a(expect 01) b" the single blank stays, as it still
        // parts the words.
        at = found.begin;
        // The blank that parted the group from the remark after it goes with it.
        if (at < rest.size() && isBlank(rest.at(at)) && (at == 0 || isBlank(rest.at(at - 1))))
            rest.remove(at, 1);
    }
    if (!expectation)
        return rest.trimmed().isEmpty() ? QString() : rest.trimmed();
    QString group = expectation->remark();
    if (rest.trimmed().isEmpty())
        return group;
    if (!found.found)
        return group + QLatin1Char(' ') + rest.trimmed();
    // `at` counts in the untrimmed text, so trimming has to wait until after the insertion. A
    // blank is added only when a remark follows directly.
    rest.insert(
        at, group + (at < rest.size() && !isBlank(rest.at(at)) ? QStringLiteral(" ") : QString()));
    return rest.trimmed();
}

} // namespace commandrow
