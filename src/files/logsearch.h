#pragma once

// Looking through the message log: which rows hold a byte pattern, and which rows a filter
// shows. Both read the rows' stored bytes, never their painted text. Plain code (QtCore only).

#include "files/bytepattern.h"
#include "files/messagelogmodel.h"

#include <QVector>

namespace files {

/// Whether a filter shows a stored row.
bool rowPasses(RowFilter filter, const MessageLogModel::StoredRow &row);

/// Whether a stored row holds `pattern` (a row logged as text is searched in its UTF-8).
bool rowMatches(const MessageLogModel::StoredRow &row, const BytePattern &pattern);

/// Appends to `matches` the rows of the views in [from, to) whose log rows hold `pattern`.
void findMatches(const MessageLogModel &log, const BytePattern &pattern, int from, int to,
                 QVector<int> *matches);

} // namespace files
