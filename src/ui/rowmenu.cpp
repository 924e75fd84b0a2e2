#include "ui/rowmenu.h"

#include "commandrow/commandrow.h"
#include "table/directeditor.h"
#include "ui/commandtable.h"
#include "ui/reporter.h"

#include <QAction>
#include <QCursor>
#include <QMenu>
#include <QSignalBlocker>
#include <QTableWidget>

namespace ui {

using namespace commandrow;

namespace {

/// The item data that marks the row being edited. Rows that move are copied (new items), so the
/// mark is carried explicitly; a removed or reloaded row loses it.
constexpr int kEditMarkRole = Qt::UserRole + 0x45;

} // namespace

RowMenu::RowMenu(QWidget *window, CommandTable &table, Reporter &reporter)
    : QObject(window), m_table(table), m_reporter(reporter), m_menu(new QMenu(window)),
      m_editor(std::make_unique<DirectEditor>())
{
    // The entry texts are the program's own words, not translated.
    const char *const texts[ActionCount] = {"insert", "clone", "delete", "up",
                                            "down",   "delay", "edit"};
    for (int i = 0; i < ActionCount; ++i) {
        m_actions[i] = new QAction(QLatin1String(texts[i]), window);
        m_menu->addAction(m_actions[i]);
    }
    connect(m_menu, &QMenu::triggered, this, &RowMenu::onTriggered);
    connect(m_table.view(), &QTableWidget::customContextMenuRequested, this, &RowMenu::openAt);
    connect(m_editor.get(), &DirectEditor::commandAccepted, this, &RowMenu::writeEditedRow);
    connect(m_editor.get(), &QDialog::rejected, this, [this] { m_editMark = 0; });
}

RowMenu::~RowMenu() = default;

void RowMenu::openAt(QPoint pos)
{
    // The menu is for text cells only: not for a Select box or a Send button, nor for the space
    // below the last row, which has no item.
    const QTableWidget *view = m_table.view();
    QTableWidgetItem *item = view->itemAt(pos);
    const bool opens =
        item && view->column(item) != SelectColumn && view->column(item) != SendColumn;
    m_menuItem = opens ? item : nullptr;
    if (!m_menuItem)
        return;
    m_menu->exec(QCursor::pos());
    // The chosen entry ran inside exec(). Forget the item: a delete may have freed it.
    m_menuItem = nullptr;
}

void RowMenu::onTriggered(QAction *act)
{
    // The clicked row; an entry triggered without the menu works on the current row.
    const QTableWidget *view = m_table.view();
    const int row = m_menuItem ? view->row(m_menuItem) : view->currentRow();
    for (int i = 0; i < ActionCount; ++i) {
        if (m_actions[i] == act)
            run(Action(i), row);
    }
}

void RowMenu::run(Action which, int row)
{
    QTableWidget *view = m_table.view();
    if (row < 0 || row >= view->rowCount())
        return;
    switch (which) {
    case Insert:
        m_table.insertEmptyRow(row);
        view->selectRow(row);
        break;
    case Clone:
        // Written with the signals on: each write refreshes the current row's CRC cell.
        m_table.insertEmptyRow(row + 1);
        m_table.copyRow(row, row + 1);
        view->selectRow(row + 1);
        break;
    case Delete:
        if (view->rowCount() == 1) {
            m_reporter.showMessage(QStringLiteral("Keep at least one line!"));
            return;
        }
        m_menuItem = nullptr; // it may be among the items removed now
        view->removeRow(row);
        break;
    case Up:
        if (row == 0) {
            m_reporter.showMessage(QStringLiteral("Has reached the top!"));
            return;
        }
        moveRow(row, row - 1);
        break;
    case Down:
        if (row == view->rowCount() - 1) {
            m_reporter.showMessage(QStringLiteral("Has reached the bottom!"));
            return;
        }
        moveRow(row, row + 1);
        break;
    case Delay:
        // Written with the signals on, as a clone is.
        m_table.insertEmptyRow(row);
        m_table.writeRow(row, delayRow());
        view->selectRow(row);
        break;
    case Edit:
        editRow(row);
        break;
    case ActionCount:
        break;
    }
}

void RowMenu::moveRow(int row, int to)
{
    // Moving copies the whole row; its CRC text travels with it, so no recomputation.
    QTableWidget *view = m_table.view();
    const QSignalBlocker blocker(view);
    // A new row at the place it goes, then the old one removed.
    const int copyAt = to < row ? to : to + 1;
    const int from = to < row ? row + 1 : row;
    view->insertRow(copyAt);
    m_table.copyRow(from, copyAt);
    carryEditMark(from, copyAt);
    m_menuItem = nullptr;
    view->removeRow(from);
    view->selectRow(to);
}

void RowMenu::editRow(int row)
{
    QTableWidget *view = m_table.view();
    if (row < 0 || row >= view->rowCount())
        return;
    const QSignalBlocker blocker(view);
    if (!view->item(row, OrderColumn))
        m_table.setText(row, OrderColumn, QString());
    m_editMark = ++m_lastEditMark;
    view->item(row, OrderColumn)->setData(kEditMarkRole, m_editMark);

    const QString order = m_table.cellText(row, OrderColumn);
    m_editor->openFor(order, m_table.cellText(row, AddrColumn), m_table.cellText(row, DataColumn),
                      isDelayOrder(order), m_table.remarks(row));
}

int RowMenu::editedRow() const
{
    if (m_editMark == 0)
        return -1;
    const QTableWidget *view = m_table.view();
    for (int row = 0; row < view->rowCount(); ++row) {
        const QTableWidgetItem *item = view->item(row, OrderColumn);
        if (item && item->data(kEditMarkRole).toULongLong() == m_editMark)
            return row;
    }
    return -1;
}

void RowMenu::carryEditMark(int from, int to)
{
    QTableWidget *view = m_table.view();
    const QTableWidgetItem *source = view->item(from, OrderColumn);
    QTableWidgetItem *target = view->item(to, OrderColumn);
    if (!source || !target || source->data(kEditMarkRole).isNull())
        return;
    const QSignalBlocker blocker(view);
    target->setData(kEditMarkRole, source->data(kEditMarkRole));
}

void RowMenu::writeEditedRow(const QString &order, const QString &addr, const QString &data,
                             const QString &remarks)
{
    const int row = editedRow();
    m_editMark = 0;
    if (row < 0) {
        m_reporter.showMessage(
            QStringLiteral("The edited row is no longer in the table, nothing was written!"));
        return;
    }
    QTableWidget *view = m_table.view();
    {
        const QSignalBlocker blocker(view);
        const std::pair<Column, QString> cells[] = {
            {OrderColumn, order}, {AddrColumn, addr}, {DataColumn, data}};
        for (const auto &[column, text] : cells) {
            if (QTableWidgetItem *item = view->item(row, column))
                item->setText(text);
            else
                m_table.setText(row, column, text);
        }
    }
    m_table.setRemarks(row, remarks);
    m_table.refreshCrcCell(row);
    emit rowEdited();
}

} // namespace ui
