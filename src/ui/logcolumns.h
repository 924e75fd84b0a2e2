#pragma once

// The log header's context menu: it shows or hides a Time column (when each row was logged,
// with microseconds, and the gap to the row shown before it) and a Text column (the Data bytes
// as text). Both are off at start, and the log's model holds only its six columns until one is
// asked for.

#include <QObject>

class QMenu;
class QPoint;
class QTableView;

namespace files {
class MessageLogModel;
} // namespace files

namespace ui {

class LogColumns : public QObject
{
    Q_OBJECT

public:
    LogColumns(QTableView *view, files::MessageLogModel *log);

    void setTimeShown(bool shown);
    void setTextShown(bool shown);
    bool timeShown() const { return m_time; }
    bool textShown() const { return m_text; }

    /// Opens the header's menu at `globalPos`, deleted as it closes.
    QMenu *openMenu(const QPoint &globalPos);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void apply();

    QTableView *m_view;
    files::MessageLogModel *m_log;
    bool m_time = false;
    bool m_text = false;
};

} // namespace ui
