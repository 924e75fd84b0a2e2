/*
 * Adds and removes two optional log columns from a context menu on the table header. A toggled
 * menu entry calls its setter, which stores a flag and runs apply; apply asks the model for the
 * extra columns while either flag is set. The model has one switch for the pair, so when just one
 * is wanted the other is hidden in the header.
 */
#include "ui/logcolumns.h"

#include "files/messagelogmodel.h"

#include <QContextMenuEvent>
#include <QHeaderView>
#include <QMenu>
#include <QTableView>

namespace ui {

namespace {

using Log = files::MessageLogModel;

} // namespace

LogColumns::LogColumns(QTableView *view, files::MessageLogModel *log)
    : QObject(view), m_view(view), m_log(log)
{
    // The header's own context menu policy stays as the form set it.
    m_view->horizontalHeader()->viewport()->installEventFilter(this);
}

void LogColumns::setTimeShown(bool shown)
{
    m_time = shown;
    apply();
}

void LogColumns::setTextShown(bool shown)
{
    m_text = shown;
    apply();
}

void LogColumns::apply()
{
    QHeaderView *header = m_view->horizontalHeader();
    // Read before the switch, so placement and widths are set only when the columns appear. With
    // Time shown, ticking Text finds had true and merely unhides Text, keeping a Time width the
    // user dragged.
    const bool had = m_log->hasViewColumns();
    m_log->setViewColumns(m_time || m_text);
    if (!m_log->hasViewColumns())
        return;
    if (!had) {
        // Time reads first, as in any log; Text follows the CRC. Both keep their width as the
        // Data column stretches.
        header->moveSection(header->visualIndex(Log::kTimeColumn), 0);
        const QFontMetrics metrics(m_view->font());
        const int padding = 2 * metrics.averageCharWidth();
        header->setSectionResizeMode(Log::kTimeColumn, QHeaderView::Interactive);
        header->setSectionResizeMode(Log::kTextColumn, QHeaderView::Interactive);
        m_view->setColumnWidth(
            Log::kTimeColumn,
            metrics.horizontalAdvance(QStringLiteral("00:00:00.000000 +0.000000")) + padding);
        m_view->setColumnWidth(Log::kTextColumn,
                               metrics.horizontalAdvance(QStringLiteral("0123456789abcdef")) +
                                   padding);
    }
    header->setSectionHidden(Log::kTimeColumn, !m_time);
    header->setSectionHidden(Log::kTextColumn, !m_text);
}

QMenu *LogColumns::openMenu(const QPoint &globalPos)
{
    auto *menu = new QMenu(m_view);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    QAction *time = menu->addAction(tr("Time"));
    time->setCheckable(true);
    // Checked before toggled is connected, so building the menu does not run apply.
    time->setChecked(m_time);
    connect(time, &QAction::toggled, this, &LogColumns::setTimeShown);
    QAction *text = menu->addAction(tr("Text"));
    text->setCheckable(true);
    text->setChecked(m_text);
    connect(text, &QAction::toggled, this, &LogColumns::setTextShown);
    menu->popup(globalPos);
    return menu;
}

bool LogColumns::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::ContextMenu) {
        openMenu(static_cast<QContextMenuEvent *>(event)->globalPos());
        // Consumed here, so the header does not handle the event by its own policy too.
        return true;
    }
    return QObject::eventFilter(watched, event);
}

} // namespace ui
