#pragma once

// How a command file's bytes become text. Files written by older versions hold GBK, files
// written now hold UTF-8, and a file that both have appended to holds both, so each line is
// decoded on its own. QtCore only.

#include <QByteArray>
#include <QString>

namespace files {

/// Decodes a whole command file, each line on its own. Line feeds stay where they are (a line feed
/// byte is never part of a GBK or UTF-8 character). A leading byte-order mark is dropped, and it
/// makes every line that is valid UTF-8 read as UTF-8. Where no GBK codec exists the other lines
/// are taken as Latin-1, which keeps every ASCII command intact.
QString decodeCommandFile(const QByteArray &bytes);

/// Decodes one line (without its line feed). ASCII reads as itself. A line that is not valid
/// UTF-8 reads as GBK. A line that is valid in both reads as whichever gives the more plausible
/// text (see linePlausibility), UTF-8 when they are equal.
QString decodeCommandLine(const QByteArray &line);

/// How plausible a decoded name is, judged by its non-ASCII characters and their neighbours:
/// CJK ideographs count by how common they are (rare ones, and a lone ideograph inside a Latin
/// word, count against), accented letters count for inside a Latin word, Greek, Cyrillic and
/// other letters count for in a run of their own script and against alone, signs such as
/// degree, micro or division count for beside ASCII letters, digits or blanks; modifier
/// letters, stray combining marks, control and private-use characters count against. The
/// larger, the more plausible; pure ASCII gives 0.
int linePlausibility(const QString &text);

/// How the lines of a file are read: a file that begins with a byte-order mark reads every
/// line that is valid UTF-8 as UTF-8.
enum class LineHint { None, Utf8 };

/// Where the lines of a command file begin (past a leading byte-order mark), and how they read.
struct CommandFileStart
{
    int offset = 0;
    LineHint hint = LineHint::None;
};
CommandFileStart commandFileStart(const QByteArray &bytes);

/// Whether the `size` bytes at `data` are all ASCII: such a line reads as itself, in any of the
/// file's encodings.
bool isAsciiBytes(const char *data, int size);

/// Decodes one line of a file (without its line feed) as decodeCommandLine does, as `hint` says.
QString decodeCommandLine(const char *data, int size, LineHint hint);

} // namespace files
