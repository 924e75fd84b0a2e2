#pragma once

// The texts the log's rows are copied as: the lines of the saved log, or the rows' bytes as
// hex text. Plain code (QtCore only); the window puts them on the clipboard.

#include <QString>
#include <QVector>

namespace files {

class MessageLogModel;

/// The lines Save Message writes for `rows` of `log`, in the order given, each ending in "\n".
QString copiedLines(const MessageLogModel &log, const QVector<int> &rows);

/// What `rows` of `log` logged, one row a line ending in "\n": the bytes as hex text without
/// the trailing blank ("5A A5 06 01"), or the text a row was logged with when that was not hex.
QString copiedBytes(const MessageLogModel &log, const QVector<int> &rows);

} // namespace files
