/*
 * Searches the log's view rows for a byte pattern and moves the view between the matches.
 * m_matches holds the matching rows among the first m_scanned rows, and scanSlice extends both,
 * one slice per timer turn. go picks the neighbouring match by binary search and, when rows not
 * scanned yet could change the answer, leaves the step in m_pendingStep for the last slice to
 * carry out. Changes that renumber scanned rows restart the scan, while a small change in place is
 * searched again alone. The bar is made on the first open, so its widgets are null until then.
 */
#include "ui/logfind.h"

#include "files/logsearch.h"
#include "files/messagelogmodel.h"

#include <QBoxLayout>
#include <QComboBox>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShortcut>
#include <QTableView>
#include <QTimer>

#include <algorithm>

namespace ui {

LogFind::LogFind(QWidget *window, QTableView *view, files::MessageLogModel *log)
    : QObject(view), m_window(window), m_view(view), m_log(log), m_scanTimer(new QTimer(this))
{
    m_scanTimer->setSingleShot(true);
    connect(m_scanTimer, &QTimer::timeout, this, &LogFind::scanSlice);
    auto *find = new QShortcut(QKeySequence::Find, window);
    connect(find, &QShortcut::activated, this, &LogFind::open);
    auto *next = new QShortcut(QKeySequence::FindNext, window);
    connect(next, &QShortcut::activated, this, [this] {
        open();
        findNext();
    });
    auto *previous = new QShortcut(QKeySequence::FindPrevious, window);
    connect(previous, &QShortcut::activated, this, [this] {
        open();
        findPrevious();
    });

    // New rows are looked through as they come; rows logged again after a clear, again.
    connect(m_log, &QAbstractItemModel::rowsInserted, this, [this](const QModelIndex &, int first) {
        if (m_pattern.isEmpty())
            return;
        // Match rows after the insertion would be off by the number of rows inserted. With 500
        // rows scanned, an insertion at 200 restarts, while one at 500 only needs the scan to go
        // on; a timer already running gets there by itself.
        if (first < m_scanned) // rows a filter let in among those looked through
            restart();
        else if (!m_scanTimer->isActive())
            m_scanTimer->start(0);
    });
    connect(m_log, &QAbstractItemModel::dataChanged, this,
            [this](const QModelIndex &from, const QModelIndex &to) {
                rowsChanged(from.row(), to.row());
            });
    connect(m_log, &QAbstractItemModel::modelReset, this, &LogFind::restart);
    connect(m_log, &QAbstractItemModel::rowsRemoved, this, &LogFind::restart);
    connect(m_log, &QAbstractItemModel::layoutChanged, this, &LogFind::restart);
}

bool LogFind::isOpen() const
{
    return m_bar && m_bar->isVisible();
}

bool LogFind::isCounted() const
{
    // An empty log counts as looked through. Without a pattern m_scanned stays 0, so go and
    // countText test the pattern first.
    return m_scanned >= m_log->rowCount();
}

void LogFind::makeBar()
{
    m_bar = new QWidget(m_view->parentWidget());
    m_bar->setObjectName(QStringLiteral("widget_LogFind"));
    auto *row = new QHBoxLayout(m_bar);
    row->setContentsMargins(0, 0, 0, 0);
    auto *label = new QLabel(tr("Find"), m_bar);
    m_field = new QLineEdit(m_bar);
    m_field->setObjectName(QStringLiteral("lineEdit_LogFind"));
    m_field->setPlaceholderText(tr("hex bytes with ?? for any byte, or \"text\""));
    label->setBuddy(m_field);
    auto *previous = new QPushButton(tr("Previous"), m_bar);
    previous->setObjectName(QStringLiteral("pushButton_LogFindPrevious"));
    auto *next = new QPushButton(tr("Next"), m_bar);
    next->setObjectName(QStringLiteral("pushButton_LogFindNext"));
    m_count = new QLabel(m_bar);
    m_count->setObjectName(QStringLiteral("label_LogFindCount"));
    m_count->setMinimumWidth(m_count->fontMetrics().horizontalAdvance(tr("1234567 of 1234567")));
    m_filter = new QComboBox(m_bar);
    m_filter->setObjectName(QStringLiteral("comboBox_LogFilter"));
    // Each item carries its filter as data, so setFilter finds it by value whatever the order of
    // the items.
    m_filter->addItem(tr("All rows"), int(files::RowFilter::All));
    m_filter->addItem(tr("Send"), int(files::RowFilter::Send));
    m_filter->addItem(tr("Receive"), int(files::RowFilter::Receive));
    m_filter->addItem(tr("Unframed"), int(files::RowFilter::Unframed));
    m_filter->addItem(tr("Bad CRC"), int(files::RowFilter::BadCrc));
    m_filter->addItem(tr("Failed replies"), int(files::RowFilter::FailedReply));
    auto *close = new QPushButton(tr("Close"), m_bar);
    close->setObjectName(QStringLiteral("pushButton_LogFindClose"));
    for (QPushButton *button : {previous, next, close}) {
        // Enter belongs to the field: it goes to the next match.
        button->setAutoDefault(false);
        button->setFocusPolicy(Qt::TabFocus);
    }
    row->addWidget(label);
    row->addWidget(m_field, 1);
    row->addWidget(previous);
    row->addWidget(next);
    row->addWidget(m_count);
    row->addStretch(0);
    row->addWidget(new QLabel(tr("Show"), m_bar));
    row->addWidget(m_filter);
    row->addWidget(close);

    connect(m_field, &QLineEdit::textChanged, this, &LogFind::setPattern);
    connect(previous, &QPushButton::clicked, this, &LogFind::findPrevious);
    connect(next, &QPushButton::clicked, this, &LogFind::findNext);
    connect(close, &QPushButton::clicked, this, &LogFind::close);
    // activated comes only from the user's choice, so setFilter's own setCurrentIndex does not
    // call back here.
    connect(m_filter, QOverload<int>::of(&QComboBox::activated), this,
            [this](int item) { setFilter(files::RowFilter(m_filter->itemData(item).toInt())); });
    m_field->installEventFilter(this);
    m_view->installEventFilter(this);
    // "3 of 120" follows the row the user is on.
    connect(m_view->selectionModel(), &QItemSelectionModel::currentChanged, this,
            &LogFind::showCount);

    // Under the log, in the panel that holds it.
    if (auto *box = qobject_cast<QBoxLayout *>(m_view->parentWidget()->layout()))
        box->insertWidget(box->indexOf(m_view) + 1, m_bar);
}

void LogFind::open()
{
    if (!m_bar)
        makeBar();
    m_bar->show();
    m_field->setFocus(Qt::ShortcutFocusReason);
    m_field->selectAll();
}

void LogFind::close()
{
    if (!m_bar)
        return;
    m_bar->hide();
    // The log as it is without the bar: every row.
    setFilter(files::RowFilter::All);
    m_view->setFocus(Qt::OtherFocusReason);
}

void LogFind::setFilter(files::RowFilter filter)
{
    if (m_filter)
        m_filter->setCurrentIndex(m_filter->findData(int(filter)));
    if (filter == m_log->filter())
        return;
    const QModelIndex current = m_view->currentIndex();
    // The filter renumbers the view rows, so the user's place is kept as a log row and turned back
    // into a view row afterwards.
    const int logRow = current.isValid() ? m_log->logRowOf(current.row()) : -1;
    m_log->setFilter(filter);
    // The row the user was on, when the filter shows it.
    const int row = m_log->viewRowOf(logRow);
    if (row >= 0) {
        m_view->setCurrentIndex(m_log->index(row, 0));
        m_view->scrollTo(m_log->index(row, 0), QAbstractItemView::PositionAtCenter);
    }
}

void LogFind::setPattern(const QString &text)
{
    m_pattern = files::parseBytePattern(text, &m_error);
    // A step still waiting belonged to the old pattern. restart by itself keeps it, so a change in
    // the log does not lose the user's request.
    m_pendingStep = 0;
    restart();
}

void LogFind::restart()
{
    m_matches.clear();
    m_scanned = 0;
    m_scanTimer->stop();
    if (m_pattern.isEmpty()) {
        showCount();
        return;
    }
    // The first slice runs at once, so a log of up to kSliceRows rows is counted before this
    // returns.
    scanSlice();
}

void LogFind::scanSlice()
{
    const int rows = m_log->rowCount();
    // Added in 64 bits, as an int near its maximum would overflow. A log of 450000 rows takes
    // three slices, ending at 200000, 400000 and 450000.
    const int to = int(qMin<qint64>(rows, qint64(m_scanned) + kSliceRows));
    files::findMatches(*m_log, m_pattern, m_scanned, to, &m_matches);
    m_scanned = qMax(m_scanned, to);
    if (m_scanned < rows) {
        m_scanTimer->start(0);
    } else if (m_pendingStep != 0) {
        const int step = m_pendingStep;
        m_pendingStep = 0;
        go(step);
    }
    showCount();
}

void LogFind::rowsChanged(int first, int last)
{
    if (m_pattern.isEmpty() || first > last || first >= m_scanned)
        return;
    // Rows from m_scanned on are left to the scan that is still to reach them. With 1000 rows
    // scanned, a change of rows 990 to 1010 searches 990 to 999 here.
    last = qMin(last, m_scanned - 1);
    // A change of more than kSliceRows rows is searched in slices from the start, so as not to
    // hold the event loop.
    if (last - first >= kSliceRows) {
        restart();
        return;
    }
    // The rows logged again are looked through again, in place among the others.
    const auto begin = std::lower_bound(m_matches.begin(), m_matches.end(), first);
    const auto end = std::upper_bound(begin, m_matches.end(), last);
    QVector<int> found;
    files::findMatches(*m_log, m_pattern, first, last + 1, &found);
    // An index outlasts erase and insert, which invalidate iterators. With matches 3, 8, 12, 20
    // and rows 8 to 12 changed, if only 12 still matches, the list becomes 3, 12, 20.
    const int at = int(begin - m_matches.begin());
    m_matches.erase(begin, end);
    for (int i = 0; i < found.size(); ++i)
        m_matches.insert(at + i, found.at(i));
    showCount();
}

void LogFind::findNext()
{
    go(1);
}

void LogFind::findPrevious()
{
    go(-1);
}

void LogFind::go(int step)
{
    if (m_pattern.isEmpty())
        return;
    const int current = m_view->currentIndex().isValid() ? m_view->currentIndex().row() : -1;
    int row = -1;
    // The scanned rows run without a gap from the first, so a match found after the current row is
    // the nearest one even before the count is done; only wrapping round needs every row. No
    // current row counts as -1, which gives the first match.
    if (step > 0) {
        const auto next = std::upper_bound(m_matches.cbegin(), m_matches.cend(), current);
        if (next != m_matches.cend())
            row = *next;
        else if (isCounted() && !m_matches.isEmpty())
            row = m_matches.first(); // round the end of the log
    } else if (isCounted()) {
        // Going back, the nearest match may lie in rows not scanned yet, so this waits for the
        // full count. With matches 5, 9, 14, row 9 goes to 5 and row 5 wraps to 14; with no
        // current row the search starts past the end and gives 14.
        const auto next = std::lower_bound(m_matches.cbegin(), m_matches.cend(),
                                           current < 0 ? m_log->rowCount() : current);
        if (next != m_matches.cbegin())
            row = *(next - 1);
        else if (!m_matches.isEmpty())
            row = m_matches.last();
    }
    if (row < 0 && !isCounted()) {
        // Not looked through yet: the go is done when the rest is.
        m_pendingStep = step;
        return;
    }
    if (row >= 0)
        goTo(row);
    // Needed also when wrapping lands on the row the user is already on, where currentChanged is
    // not emitted.
    showCount();
}

void LogFind::goTo(int row)
{
    // The match alone is selected, also with Shift held for Shift+F3.
    const QModelIndex index = m_log->index(row, 0);
    m_view->setCurrentIndex(index);
    m_view->scrollTo(index, QAbstractItemView::PositionAtCenter);
}

QString LogFind::countText() const
{
    if (!m_error.isEmpty())
        return m_error;
    if (m_pattern.isEmpty())
        return QString();
    const int count = m_matches.size();
    if (!isCounted())
        return tr("%1 so far").arg(count);
    if (count == 0)
        return tr("no match");
    const QModelIndex current = m_view->currentIndex();
    if (current.isValid()) {
        // With matches 5, 9, 14, row 9 gives "2 of 3" and row 10 gives "3 matches".
        const auto at = std::lower_bound(m_matches.cbegin(), m_matches.cend(), current.row());
        if (at != m_matches.cend() && *at == current.row())
            return tr("%1 of %2").arg(int(at - m_matches.cbegin()) + 1).arg(count);
    }
    return count == 1 ? tr("1 match") : tr("%1 matches").arg(count);
}

void LogFind::showCount()
{
    if (m_count)
        m_count->setText(countText());
}

bool LogFind::eventFilter(QObject *watched, QEvent *event)
{
    const bool key = event->type() == QEvent::KeyPress;
    // Qt sends ShortcutOverride ahead of the key press; accepting it keeps the key from the
    // shortcuts and has it delivered as a KeyPress. The action runs only on that KeyPress, so once
    // per press.
    if (!key && event->type() != QEvent::ShortcutOverride)
        return QObject::eventFilter(watched, event);
    const auto *press = static_cast<QKeyEvent *>(event);
    const bool escape = press->key() == Qt::Key_Escape && press->modifiers() == Qt::NoModifier;
    const bool enter = press->key() == Qt::Key_Return || press->key() == Qt::Key_Enter;
    // Escape closes the bar, not the window, from the field or from the log under it.
    if (escape && isOpen()) {
        event->accept();
        if (key)
            close();
        return true;
    }
    // Only the field takes Enter; pressed in the log, it goes on to the view.
    if (enter && watched == m_field) {
        event->accept();
        if (key)
            go(press->modifiers() & Qt::ShiftModifier ? -1 : 1);
        return true;
    }
    return QObject::eventFilter(watched, event);
}

} // namespace ui
