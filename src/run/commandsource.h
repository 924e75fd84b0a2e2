#pragma once

// The commands portolan-run sends: a command file read as "Load Command" reads it, turned into
// the command texts of its rows, in order, as the loop takes them, with each row's name and the
// reply it expects. Plain code (QtCore only).

#include "commandrow/expectation.h"

#include <QString>
#include <QStringList>
#include <QVector>
#include <optional>

namespace run {

struct CommandSource
{
    /// The texts the loop takes (commands and delays), in file order.
    QStringList texts;
    /// The name of each text's row, parallel to `texts`.
    QStringList names;
    /// The reply each text's row expects (its "(expect ...)" remark), parallel to `texts`.
    QVector<std::optional<commandrow::Expectation>> expectations;
    /// Why the file gives nothing ("Read fail,please check the path!"); empty when it was read.
    QString error;
    /// What "Load Command" would tell of a file it loaded ("Input Register:Invalid format!").
    QString notice;
    /// The lines whose expected reply does not read ("line 3: ..."), in file order.
    QStringList badExpectations;
};

/// Reads `fileName` with the window's reader, limits and messages. Every row counts, as if all
/// were checked; a row the loop would not take (empty, a bare delay, one byte) is left out.
CommandSource readCommandSource(const QString &fileName);

} // namespace run
