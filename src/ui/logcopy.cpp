/*
 * Copies the selected log rows to the clipboard, from the copy key or the context menu over the
 * rows. eventFilter catches both; copyLines and copyBytes take sorted log rows from selectedRows
 * and have the text built from the model. Entries given to addMenuEntry follow the built-in two in
 * menus opened afterwards.
 */
#include "ui/logcopy.h"

#include "files/logcopy.h"
#include "files/messagelogmodel.h"

#include <QClipboard>
#include <QContextMenuEvent>
#include <QGuiApplication>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QMenu>
#include <QTableView>

#include <algorithm>

namespace ui {

LogCopy::LogCopy(QTableView *view, files::MessageLogModel *log)
    : QObject(view), m_view(view), m_log(log)
{
    // Key events arrive at the view, context-menu events over the rows at its viewport, so both
    // are watched.
    m_view->installEventFilter(this);
    m_view->viewport()->installEventFilter(this);
}

QVector<int> LogCopy::selectedRows() const
{
    QVector<int> rows;
    const QItemSelectionModel *selection = m_view->selectionModel();
    if (!selection)
        return rows;
    // Ranges, not indexes: a selection of a million rows is a handful of ranges.
    for (const QItemSelectionRange &range : selection->selection()) {
        // logRowOf is asked of m_log, so row numbers from another model would name the wrong rows.
        if (!range.isValid() || range.model() != m_log)
            continue;
        for (int row = range.top(); row <= range.bottom(); ++row)
            rows.append(m_log->logRowOf(row));
    }
    // unique drops only neighbouring duplicates, so the sort must come first. If ranges give 5, 6
    // and then 2, 3, 5, the result is 2, 3, 5, 6.
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    return rows;
}

void LogCopy::copyLines()
{
    const QVector<int> rows = selectedRows();
    // With nothing selected the clipboard keeps what it held.
    if (!rows.isEmpty())
        QGuiApplication::clipboard()->setText(files::copiedLines(*m_log, rows));
}

void LogCopy::copyBytes()
{
    const QVector<int> rows = selectedRows();
    if (!rows.isEmpty())
        QGuiApplication::clipboard()->setText(files::copiedBytes(*m_log, rows));
}

void LogCopy::addMenuEntry(const QString &text, std::function<void()> run)
{
    m_entries.append({text, std::move(run)});
}

QMenu *LogCopy::openMenu(const QPoint &globalPos)
{
    auto *menu = new QMenu(m_view);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    const bool any = m_view->selectionModel() && m_view->selectionModel()->hasSelection();
    QAction *copy = menu->addAction(tr("Copy"), this, &LogCopy::copyLines);
    copy->setShortcut(QKeySequence::Copy);
    copy->setEnabled(any);
    menu->addAction(tr("Copy bytes"), this, &LogCopy::copyBytes)->setEnabled(any);
    if (!m_entries.isEmpty())
        menu->addSeparator();
    for (const Entry &entry : qAsConst(m_entries)) {
        // The action holds its own copy, as popup returns at once and the entry may be triggered
        // long after this loop.
        const std::function<void()> run = entry.run;
        menu->addAction(entry.text, this, [run] { run(); });
    }
    menu->popup(globalPos);
    return menu;
}

bool LogCopy::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_view &&
        (event->type() == QEvent::KeyPress || event->type() == QEvent::ShortcutOverride)) {
        auto *key = static_cast<QKeyEvent *>(event);
        if (key->matches(QKeySequence::Copy)) {
            // The view itself would copy the current cell's text alone.
            event->accept();
            // ShortcutOverride comes first; accepting it makes Qt deliver the key as a KeyPress,
            // and the copy is made only then.
            if (event->type() == QEvent::KeyPress)
                copyLines();
            return true;
        }
    } else if (event->type() == QEvent::ContextMenu && watched == m_view->viewport()) {
        // The type first: the view is asked for its viewport only for a menu, never for the
        // events of its own destruction, when it is a scroll area no longer.
        openMenu(static_cast<QContextMenuEvent *>(event)->globalPos());
        return true;
    }
    return QObject::eventFilter(watched, event);
}

} // namespace ui
