// The command editor's side of the window: opening it for a row, and writing its result back to
// that row, wherever the row has moved since.
#include "app/dialog.h"
#include "forms/ui_dialog.h"
#include "table/commandrow.h"
#include "table/directeditor.h"

#include <QSignalBlocker>
#include <QTableWidget>

using namespace commandrow;

namespace {

/// The item data that marks the row being edited. Rows that move are copied (new items), so the
/// mark is carried explicitly; a removed or reloaded row loses it.
constexpr int kEditMarkRole = Qt::UserRole + 0x45;

QString textAt(const QTableWidget *table, int row, int column)
{
    const QTableWidgetItem *item = table->item(row, column);
    return item ? item->text() : QString();
}

} // namespace

void Dialog::editRow(int row)
{
    QTableWidget *table = ui->tableWidget_Register;
    if (row < 0 || row >= table->rowCount())
        return;
    const QSignalBlocker blocker(table);
    if (!table->item(row, OrderColumn))
        setCellText(table, row, OrderColumn, QString(), false, false, true);
    m_editMark = ++m_lastEditMark;
    table->item(row, OrderColumn)->setData(kEditMarkRole, m_editMark);

    directEditor->rowText = rowCommandText(row);
    const QString order = textAt(table, row, OrderColumn);
    directEditor->openFor(order, textAt(table, row, AddrColumn), textAt(table, row, DataColumn),
                          isDelayOrder(order));
}

int Dialog::editedRow() const
{
    if (m_editMark == 0)
        return -1;
    const QTableWidget *table = ui->tableWidget_Register;
    for (int row = 0; row < table->rowCount(); ++row) {
        const QTableWidgetItem *item = table->item(row, OrderColumn);
        if (item && item->data(kEditMarkRole).toULongLong() == m_editMark)
            return row;
    }
    return -1;
}

void Dialog::carryEditMark(int from, int to)
{
    QTableWidget *table = ui->tableWidget_Register;
    const QTableWidgetItem *source = table->item(from, OrderColumn);
    QTableWidgetItem *target = table->item(to, OrderColumn);
    if (!source || !target || source->data(kEditMarkRole).isNull())
        return;
    const QSignalBlocker blocker(table);
    target->setData(kEditMarkRole, source->data(kEditMarkRole));
}

void Dialog::writeEditedRow(const QString &order, const QString &addr, const QString &data)
{
    const int row = editedRow();
    m_editMark = 0;
    if (row < 0) {
        showMessage(
            QStringLiteral("The edited row is no longer in the table, nothing was written!"));
        return;
    }
    QTableWidget *table = ui->tableWidget_Register;
    {
        const QSignalBlocker blocker(table);
        const std::pair<Column, QString> cells[] = {
            {OrderColumn, order}, {AddrColumn, addr}, {DataColumn, data}};
        for (const auto &[column, text] : cells) {
            if (QTableWidgetItem *item = table->item(row, column))
                item->setText(text);
            else
                setCellText(table, row, column, text, false, false, isEditable(column));
        }
    }
    refreshCrcCell(row);
    emit EditRowCommand();
}
