#pragma once

// The command file: one command row per line, "name,order addr data", and after the command
// the row's remarks, if it has any: "Read,01 0300 00 01 (expect 01 03 02 ?? ?? within 200)".
// This is the plain part of saving and loading: forming a line from a row's cells, cutting a
// file's text into lines (its bytes are decoded as files/commanddecoding.h says), turning each
// valid line into the fields and remarks of a command row, and loading a file as "Load Command"
// and portolan-run both load it. QtCore only.

#include "commandrow/commandrow.h"
#include "commandrow/expectation.h"
#include "files/commanddecoding.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVector>

#include <optional>

namespace files {

/// The line of one command row, without its line end: name, ",", order, " ", addr, " ", data,
/// and, when the row has remarks, one blank and the remarks. A row without remarks gives the
/// line it always gave. Remarks that would not read back as remarks (see commandRemarks) are
/// written in parentheses, so that they never become part of the command: "note" is written
/// "(note)".
QString commandLine(const QString &name, const QString &order, const QString &addr,
                    const QString &data, const QString &remarks = QString());

/// The remarks of a command field (the text after a line's comma): what the user wrote after
/// the command. They begin where the command filter ends the command, at a "(" or at the first
/// non-ASCII character; before such a character they take in the marks the filter drops that
/// stand right before it, so that `"温度"` keeps its opening quote. Trimmed of blanks and of the
/// line's CR; empty when the filter reads the field to its end.
QString commandRemarks(const QString &field);

/// True for the line of a row whose four cells are all empty; such rows are not saved.
bool isEmptyCommandLine(const QString &line);

/// Cuts decoded text into lines at each line feed. A line keeps whatever precedes its line
/// feed, so a carriage return of a CR LF file stays at its end (the command filter drops it).
/// Text after the last line feed is a line only when it is not empty: a file that ends with a
/// line end has no blank last line.
QStringList splitCommandFileLines(const QString &text);

/// One valid line: the name (unchanged, blanks included), the filtered command and the remarks.
struct CommandEntry
{
    QString name;
    QString command;
    QString remarks;
};

/// Reads one line: valid when it holds exactly one comma. The command is the text after the
/// comma passed through the command filter (blanks, line ends and control characters dropped,
/// cut at "(" or the first non-ASCII character); the remarks are what follows it
/// (commandRemarks).
bool parseCommandLine(const QString &line, CommandEntry *entry);

/// The fields of the command row for one entry: the name, then Order (command characters 1-2),
/// Addr (3-6) and Data (the rest, with a blank before every second character counted from its
/// end). A shorter command gives shorter or empty fields, never blanks of its own, so a row saved
/// from them writes the line it was loaded from ("++  500" stays "++  500"). A "/" held by the
/// command cuts the fields too; the parts after it follow as further fields.
QStringList commandRowFields(const CommandEntry &entry);

/// Data text with a blank inserted before every second character counted from its end:
/// "010203" gives "01 02 03", "10203" gives "1 02 03".
QString spaceDataPairs(const QString &data);

/// Limits of a command file that is loaded. A command table is a list that people keep by hand;
/// a file far beyond that is not one (a log, a binary, a device that never ends), and loading it
/// would fill the table until memory runs out.
constexpr qint64 kMaxCommandFileBytes = qint64{8} * 1024 * 1024;
constexpr int kMaxCommandRows = 100000;

/// A line whose remarks begin an expected reply ("(expect ...") that does not read.
struct ExpectationProblem
{
    int line = 0;   ///< counted from 1, every line of the file counted
    QString reason; ///< as commandrow::findExpectation tells it
    /// "line 3: "0G" is not a pair of hex digits or "??"".
    QString text() const;
    bool operator==(const ExpectationProblem &other) const
    {
        return line == other.line && reason == other.reason;
    }
};

/// A whole command file read: the fields and remarks of every valid line in file order, and
/// whether any line was invalid (no comma, more than one, or empty).
struct LoadedCommands
{
    QVector<QStringList> rows;
    /// The remarks of each row, parallel to `rows` as soon as one row has remarks; empty while
    /// none has. A row without remarks holds a null text: no row costs memory for remarks it
    /// does not have.
    QVector<QString> remarks;
    /// The lines whose expected reply does not read, in file order. Their rows load all the
    /// same, with their remarks as written.
    QVector<ExpectationProblem> badExpectations;
    bool hasInvalidLine = false;
};

/// Reads a command file: the rows that decodeCommandFile, splitCommandFileLines, parseCommandLine
/// and commandRowFields give one after the other. A line may be megabytes long, so it is done a
/// line at a time without those steps' copies of the text: an ASCII line's fields are made from
/// the bytes themselves, each written once at its final size.
LoadedCommands loadCommandFile(const QByteArray &bytes);

/// A command file loaded by its name: its rows, or why it gives none, in the words the window
/// shows.
struct CommandFileLoad
{
    /// Why the file gives no rows: "Read fail,please check the path!" (missing, unreadable, or
    /// not a regular file: a FIFO or a device is never opened), or "Command file too large! At
    /// most 100000 commands and 8 MB.". Empty when the file was read.
    QString error;
    /// What to tell of a file that was read: "Input Register:Invalid format!" when a line was
    /// invalid (its valid lines still load); empty otherwise.
    QString notice;
    /// What to tell when expected replies do not read (see describeExpectationProblems); empty
    /// otherwise.
    QString expectationNotice;
    /// The fields of every valid line, in file order (see loadCommandFile): what the command
    /// table writes its rows from.
    QVector<QStringList> rows;
    /// The rows' remarks, as LoadedCommands holds them: empty when no row has any.
    QVector<QString> remarks;
    /// The lines whose expected reply does not read, with why.
    QVector<ExpectationProblem> badExpectations;

    /// Row `i` as the command table holds it: its name, its Select state (a loaded row is not
    /// selected), its command text in Order, Addr and Data, and its CRC.
    commandrow::RowCells rowCells(int i) const;
    /// The command text of row `i`: its Order, Addr and Data joined, as sending reads it.
    QString commandText(int i) const;
    /// The remarks of row `i`; empty when it has none.
    QString remarksOf(int i) const { return remarks.value(i); }
    /// The expected reply of row `i`, when its remarks hold one that reads.
    std::optional<commandrow::Expectation> expectation(int i) const;
};

/// The words that tell of expected replies that do not read, or empty when there are none:
/// "Expected reply on line 3 does not read: ... The row is loaded without it." for one line; for
/// more, how many, then each on a line of its own ("line 3: ..."), the first ten of them.
QString describeExpectationProblems(const QVector<ExpectationProblem> &problems);

/// Reads the command file `fileName`: only a regular file, within kMaxCommandFileBytes and
/// kMaxCommandRows, decoded and cut into rows as loadCommandFile does.
CommandFileLoad readCommandFile(const QString &fileName);

} // namespace files
