#pragma once

// The log's find bar: Ctrl+F opens it under the log (it is made the first time, so the window
// keeps its look until then), Enter and F3 go to the next row that holds the pattern, Shift+Enter
// and Shift+F3 to the previous one, and Escape closes it. Its filter shows only the rows of one
// kind (Send, Receive, unframed, bad CRC) while the log goes on recording all of them. The rows are
// looked through in slices while the event loop turns, and again as they are logged, so the count
// of matches stays true and a log of millions of rows never holds the window.

#include "files/bytepattern.h"
#include "files/messagelogmodel.h"

#include <QObject>
#include <QVector>

class QComboBox;
class QLabel;
class QLineEdit;
class QTableView;
class QTimer;
class QWidget;

namespace ui {

class LogFind : public QObject
{
    Q_OBJECT

public:
    /// Rows looked through in one turn of the event loop.
    static constexpr int kSliceRows = 200000;

    LogFind(QWidget *window, QTableView *view, files::MessageLogModel *log);

    /// Opens the bar (made the first time) with the pattern's field focused.
    void open();
    /// Hides the bar; the log keeps the keyboard.
    void close();
    bool isOpen() const;
    /// The bar, once it was opened.
    QWidget *bar() const { return m_bar; }

    /// Takes a pattern as typed in the bar.
    void setPattern(const QString &text);
    /// Shows only the rows `filter` passes, staying on the row the user was on when it stays
    /// shown. Closing the bar shows every row again.
    void setFilter(files::RowFilter filter);

    /// Goes to the next (or previous) row that holds the pattern, round the end of the log.
    void findNext();
    void findPrevious();

    /// The rows of the view that hold the pattern, as far as the log was looked through.
    const QVector<int> &matches() const { return m_matches; }
    /// Whether every row was looked through.
    bool isCounted() const;
    /// What the bar says of the matches ("3 of 120", "120 matches", "no match", the reason a
    /// pattern is not one).
    QString countText() const;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void makeBar();
    void restart();
    void scanSlice();
    void rowsChanged(int first, int last);
    void go(int step);
    void goTo(int row);
    void showCount();

    QWidget *m_window;
    QTableView *m_view;
    files::MessageLogModel *m_log;
    QWidget *m_bar = nullptr;
    QLineEdit *m_field = nullptr;
    QLabel *m_count = nullptr;
    QComboBox *m_filter = nullptr;

    files::BytePattern m_pattern;
    QString m_error;
    QVector<int> m_matches; ///< view rows, ascending
    int m_scanned = 0;      ///< view rows looked through, from the first
    int m_pendingStep = 0;  ///< a go that waits for the rows to be looked through
    QTimer *m_scanTimer;
};

} // namespace ui
