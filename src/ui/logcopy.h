#pragma once

// Copying from the message log: Ctrl+C copies the selected rows as the lines Save Message
// writes, and the log's context menu offers "Copy" and "Copy bytes" (the rows' bytes as hex
// text, one row a line), with the entries other parts of the log add to it.

#include <QObject>
#include <QString>
#include <QVector>

#include <functional>

class QMenu;
class QPoint;
class QTableView;

namespace files {
class MessageLogModel;
} // namespace files

namespace ui {

class LogCopy : public QObject
{
    Q_OBJECT

public:
    LogCopy(QTableView *view, files::MessageLogModel *log);

    /// The log rows selected in the view, in the log's order.
    QVector<int> selectedRows() const;
    /// Puts the selected rows on the clipboard as saved-log lines.
    void copyLines();
    /// Puts the selected rows' bytes on the clipboard as hex text.
    void copyBytes();

    /// Adds an entry to the context menu, after the copy entries.
    void addMenuEntry(const QString &text, std::function<void()> run);
    /// Opens the context menu at `globalPos`; it is made as it opens and deleted as it closes,
    /// and stays open without holding the event loop.
    QMenu *openMenu(const QPoint &globalPos);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    struct Entry
    {
        QString text;
        std::function<void()> run;
    };

    QTableView *m_view;
    files::MessageLogModel *m_log;
    QVector<Entry> m_entries;
};

} // namespace ui
