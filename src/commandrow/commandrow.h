#pragma once

// The rules of a command-table row, with no widgets (QtCore only): which column holds what, when
// a row is a delay row, what its CRC cell shows, and the cells of an empty, a delay and a loaded
// row. The window writes these cells into its table; the loop and the editor ask the same rules.

#include <QLatin1String>
#include <QString>
#include <QStringList>

namespace commandrow {

/// The columns of the command table, left to right.
enum Column : int {
    NameColumn,   ///< "System Function": the user's name for the row
    SelectColumn, ///< the check box that picks the row for Send All and the loop
    OrderColumn,  ///< the first part of the command text, or "++" for a delay
    AddrColumn,   ///< the second part of the command text
    DataColumn,   ///< the third part of the command text, or the pause (ms) of a delay
    CrcColumn,    ///< the CRC of the command text, low byte first; not edited by the user
    SendColumn,   ///< the row's Send button
    ColumnCount
};

/// The text a delay row's command begins with.
inline QLatin1String delayPrefix()
{
    return QLatin1String("++");
}

/// Whether a row's command text (Order, Addr and Data joined) is a delay: it begins with the
/// delay prefix, exactly as typed (no blanks skipped). A bare "++" is a delay row without a pause.
bool isDelayRow(const QString &commandText);

/// Whether the command text is a delay with a pause: the prefix and at least one character more.
bool isDelayWithPause(const QString &commandText);

/// The pause of a delay text in ms: the characters after the prefix as a decimal integer, 0 when
/// they are not one.
int delayMilliseconds(const QString &commandText);

/// Whether an Order cell makes its row a delay row when the row is written from fields (loaded
/// from a file) or opened in the editor: only an Order of exactly the prefix does.
bool isDelayOrder(const QString &order);

/// The CRC-16 that the frame of a command text carries, as four hex digits, low byte first as
/// the frame carries it: the CRC of the payload the text's local 8-bit bytes encode to, as they
/// are sent. A text that makes no frame (odd digits, nothing to send, too long for a frame with
/// a CRC) gets the CRC of its character pairs, blanks ignored; "FFFF" for an empty text.
QString crcText(const QString &commandText);

/// What the CRC cell shows for the command text the user typed: empty for a text that is empty
/// or a delay once its blanks are removed, else crcText().
QString crcCellText(const QString &commandText);

/// crcText() and crcCellText() of the command text that a row's Order, Addr and Data cells make
/// together, read in one pass without joining them: a Data cell may hold megabytes.
QString crcText(const QString &order, const QString &addr, const QString &data);
QString crcCellText(const QString &order, const QString &addr, const QString &data);

/// The cells of one command row. The Select cell is a check box and the Send cell a button, so
/// only their state is here; every text cell but the CRC is editable (see isEditable).
struct RowCells
{
    QString name;
    bool checked = false;
    QString order;
    QString addr;
    QString data;
    QString crc;

    /// The text of a text column; empty for Select and Send.
    QString text(Column column) const;
    bool operator==(const RowCells &other) const;
};

/// Whether the user edits a column's cell in place: the text cells, except the CRC.
bool isEditable(Column column);

/// The cells of a new empty row: all texts empty, not selected.
RowCells emptyRow();

/// The cells of the row the row menu's "delay" entry inserts: "Daley(ms)", "++", no Addr, a
/// pause of 1000 ms, no CRC.
RowCells delayRow();

/// The cells of a row written from its fields (name, Order, Addr, Data), as a command file gives
/// them; missing fields read as empty. A delay row (Order exactly "++") takes its pause from the
/// third field, has no Addr and no CRC; any other row always shows a CRC.
RowCells rowFromFields(const QStringList &fields);

} // namespace commandrow
