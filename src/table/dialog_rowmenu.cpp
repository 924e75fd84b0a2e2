// The command table's row menu: insert, clone, delete, move up or down, insert a delay row, and
// "edit", which opens the command editor for the row.
#include "app/dialog.h"
#include "forms/ui_dialog.h"
#include "table/commandrow.h"
#include "table/directeditor.h"

#include <QAction>
#include <QCursor>
#include <QMenu>
#include <QSignalBlocker>
#include <QTableWidget>

using namespace commandrow;

void Dialog::setupRowMenu()
{
    rowMenu = new QMenu(this);
    // The entry texts are the program's own words, not translated.
    actionDelay = new QAction(QStringLiteral("delay"), this);
    actionEdit = new QAction(QStringLiteral("edit"), this);
    actionDelete = new QAction(QStringLiteral("delete"), this);
    actionInsert = new QAction(QStringLiteral("insert"), this);
    actionUp = new QAction(QStringLiteral("up"), this);
    actionDown = new QAction(QStringLiteral("down"), this);
    actionClone = new QAction(QStringLiteral("clone"), this);

    rowMenu->addAction(actionInsert);
    rowMenu->addAction(actionClone);
    rowMenu->addAction(actionDelete);
    rowMenu->addAction(actionUp);
    rowMenu->addAction(actionDown);
    rowMenu->addAction(actionDelay);
    rowMenu->addAction(actionEdit);

    connect(directEditor, &DirectEditor::commandAccepted, this, &Dialog::writeEditedRow);
    connect(directEditor, &QDialog::rejected, this, [this] { m_editMark = 0; });

    connect(rowMenu, &QMenu::triggered, this, &Dialog::SlotRegisterMenuClicked);
    connect(ui->tableWidget_Register, &QTableWidget::customContextMenuRequested, this,
            &Dialog::tableRegisterContexMenuRequested);
}

void Dialog::tableRegisterContexMenuRequested(QPoint pos)
{
    // The menu is for text cells only: not for a Select box or a Send button, nor for the space
    // below the last row, which has no item.
    const QTableWidget *table = ui->tableWidget_Register;
    QTableWidgetItem *item = table->itemAt(pos);
    const bool opens =
        item && table->column(item) != SelectColumn && table->column(item) != SendColumn;
    menuItem = opens ? item : nullptr;
    if (!menuItem)
        return;
    rowMenu->exec(QCursor::pos());
    // The chosen operation ran inside exec(). Forget the item: a delete may have freed it.
    menuItem = nullptr;
}

void Dialog::SlotRegisterMenuClicked(QAction *act)
{
    QTableWidget *table = ui->tableWidget_Register;
    // The clicked row; an action triggered without the menu works on the current row.
    const int row = menuItem ? table->row(menuItem) : table->currentRow();
    runRowAction(act, row);
}

void Dialog::copyCommandRow(int from, int to)
{
    QTableWidget *table = ui->tableWidget_Register;
    auto text = [table](int row, int column) {
        const QTableWidgetItem *item = table->item(row, column);
        return item ? item->text() : QString();
    };
    // Each cell is read just before its copy is written: with the signals on, a write may
    // refresh the current row's CRC cell, and the copy takes the source as it then stands. The
    // CRC text travels as it is; it is not recomputed.
    for (int column = 0; column < ColumnCount; ++column) {
        const auto c = Column(column);
        if (c == SelectColumn)
            setCellCheckBox(table, to, c, isCellChecked(table, from, c));
        else if (c == SendColumn)
            setCellSendButton(table, to, c);
        else
            setCellText(table, to, c, text(from, c), false, false, isEditable(c));
    }
}

void Dialog::runRowAction(QAction *act, int row)
{
    QTableWidget *table = ui->tableWidget_Register;
    if (!act || row < 0 || row >= table->rowCount())
        return;

    if (act == actionInsert) {
        insertEmptyRow(row);
        table->selectRow(row);
    } else if (act == actionClone) {
        // Written with the signals on: each write refreshes the current row's CRC cell.
        insertEmptyRow(row + 1);
        copyCommandRow(row, row + 1);
        table->selectRow(row + 1);
    } else if (act == actionDelete) {
        if (table->rowCount() == 1) {
            showMessage(QStringLiteral("Keep at least one line!"));
            return;
        }
        menuItem = nullptr; // it may be among the items removed now
        table->removeRow(row);
    } else if (act == actionUp) {
        // Moving copies whole rows; the CRC texts travel with them, so no recomputation.
        const QSignalBlocker blocker(table);
        if (row == 0) {
            showMessage(QStringLiteral("Has reached the top!"));
            return;
        }
        table->insertRow(row - 1);
        copyCommandRow(row + 1, row - 1);
        carryEditMark(row + 1, row - 1);
        menuItem = nullptr;
        table->removeRow(row + 1);
        table->selectRow(row - 1);
    } else if (act == actionDown) {
        const QSignalBlocker blocker(table);
        if (row == table->rowCount() - 1) {
            showMessage(QStringLiteral("Has reached the bottom!"));
            return;
        }
        table->insertRow(row + 2);
        copyCommandRow(row, row + 2);
        carryEditMark(row, row + 2);
        menuItem = nullptr;
        table->removeRow(row);
        table->selectRow(row + 1);
    } else if (act == actionDelay) {
        // Written with the signals on, as a clone is.
        insertEmptyRow(row);
        writeRowCells(row, delayRow());
        table->selectRow(row);
    } else if (act == actionEdit) {
        editRow(row);
    }
}
