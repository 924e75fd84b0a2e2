#pragma once

// The command table (`tableWidget_Register`): its look, its cells (text items, drawn Select
// boxes and Send buttons), the command text of a row, and the CRC cell that follows the user's
// typing. A click on a row's Send button asks for that row to be sent. A row keeps the remarks
// its command file line held after the command; a row whose remarks hold an expected reply shows
// a thin bar at the left of its Name cell, and its text cells tell the reply as their tooltip.

#include "commandrow/commandrow.h"
#include "commandrow/expectation.h"

#include <QFont>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVector>

#include <optional>

namespace table {
class CommandCellControls;
}
class QTableWidget;
class QWidget;

namespace ui {

class CommandTable : public QObject
{
    Q_OBJECT

public:
    /// The rows a table starts with and keeps at least after a load.
    static constexpr int kStartRows = 15;

    explicit CommandTable(QWidget *window);

    QTableWidget *view() const { return m_table; }
    int rowCount() const;
    /// A cell's text; empty when the cell holds no item.
    QString cellText(int row, int column) const;
    /// The command text of a row: its Order, Addr and Data run together.
    QString commandText(int row) const;
    /// Whether a row's Select box is ticked.
    bool isChecked(int row) const;
    /// The command texts of the ticked rows, in order.
    QStringList checkedCommands() const;
    /// A row's remarks: the free text and expected reply that its command file line held after
    /// the command, saved with it. Empty when it has none. They belong to the row's Name cell,
    /// so they move with the row, a clone copies them, and a row written anew has none.
    QString remarks(int row) const;
    /// The expected reply in a row's remarks, when they hold one that reads. Read from what
    /// setRemarks worked out, not from the text again.
    std::optional<commandrow::Expectation> expectation(int row) const;

    /// Ticks or clears a row's Select box; no cell change is raised.
    void setChecked(int row, bool checked);
    /// Writes a text cell (an item of its own), editable as its column is. A new Name cell holds
    /// no remarks.
    void setText(int row, int column, const QString &text);
    /// Sets a row's remarks (one line, no comma); its mark and tooltip follow. A row without
    /// remarks holds nothing for them.
    void setRemarks(int row, const QString &remarks);
    /// Inserts an empty row at `row` (at most the row count).
    void insertEmptyRow(int row);
    /// Writes every cell of a row from a command file's fields (name, order, addr, data, the
    /// Select state); a row past the end is appended.
    void fillRow(const QStringList &fields, int row);
    /// Writes every cell of an existing row, left to right: texts, the Select box, a Send button.
    void writeRow(int row, const commandrow::RowCells &cells);
    /// Copies a command row: texts, Select state, the CRC text as it stands, remarks, a new Send
    /// button.
    void copyRow(int from, int to);
    /// Replaces every row by `rows` (each as fillRow takes it), followed by empty rows up to the
    /// fifteen a table starts with; row i gets `remarks` at i, where there is one. Linear in the
    /// number of rows.
    void loadRows(const QVector<QStringList> &rows,
                  const QVector<QString> &remarks = QVector<QString>());
    /// Recomputes the CRC cell of `row` (empty for an empty command or a delay row).
    void refreshCrcCell(int row);

signals:
    /// A row's Send button was clicked: the row clicked, wherever rows moved before, or -1 when
    /// that row is gone.
    void sendRequested(int row);

private:
    void style();
    void setSendButton(int row);

    QTableWidget *m_table;
    /// Draws the Select boxes and Send buttons and reports their clicks; owned by the table.
    table::CommandCellControls *m_cellControls = nullptr;
    /// The one font of text cells, shared by every item: a table holds many cells.
    QFont m_cellFont;
    /// The command whose CRC cell text was worked out last, and that text. Every cell change
    /// refreshes the current row's CRC cell, mostly for a command that did not change, and a
    /// Data cell may hold megabytes. The texts held are the cells' own (shared, not copied), so
    /// while they are held no other text can stand where they stand.
    struct CrcMemo
    {
        QString order;
        QString addr;
        QString data;
        QString crc;
    };
    CrcMemo m_crcMemo;
};

} // namespace ui
