#pragma once

// The message log as the window shows it (`tableWidget_Message`): the view over the log's
// model, the rows logged as frames are sent and received, the view's follow of the latest row
// (once per batch, at most ten times a second), the live capture to a file, and "Clear
// Message" and "Save Message".

#include "serial/receiveframer.h"

#include <QElapsedTimer>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVector>
#include <deque>
#include <functional>
#include <memory>

class QTableView;
class QTimer;
class QWidget;

namespace files {
class MessageCapture;
class MessageLogModel;
} // namespace files

namespace ui {

class FileDialogs;
class LogColumns;
class LogCopy;
class LogExportRun;
class LogFind;
class Reporter;

class MessageLogView : public QObject
{
    Q_OBJECT

public:
    /// The clock of the log's time stamps, in microseconds since the epoch.
    using Clock = std::function<qint64()>;

    MessageLogView(QWidget *window, FileDialogs &files, Reporter &reporter);
    ~MessageLogView() override;

    files::MessageLogModel *model() const { return m_log; }
    LogCopy *copier() const { return m_copy; }
    LogFind *finder() const { return m_find; }
    LogColumns *columns() const { return m_columns; }
    LogExportRun *exporter() const { return m_export; }
    /// The rows logged since the start or the last clear.
    int loggedRows() const;

    /// Whether the sent rows logged from now on cut a CRC off their frames (the setting of the
    /// send action that wrote them).
    void setCrcEnabled(bool enabled) { m_crcEnabled = enabled; }
    /// Whether the received rows logged from now on carry a CRC that is checked: "CRC Enable"
    /// as it stands when they are logged.
    void setReceiveCrcEnabled(bool enabled) { m_receiveCrc = enabled; }
    void setClock(Clock clock) { m_clock = std::move(clock); }

    /// Logs sent frames, each as a selected Send row.
    void addSent(const QVector<QByteArray> &rows);
    /// Logs received rows: frames as selected Receive rows; data that did not begin with the
    /// start bytes as a Receive row with all of it in Data and the other cells empty, not
    /// selected.
    void addReceived(const serial::ReceivedRows &rows);
    /// Whether the device streams (the link reads it in holds): the view then follows less
    /// often, and at once when the stream stops.
    void setStreaming(bool streaming);
    /// Logs a row given as text, as the saved log's readers and the tests write them: hex text
    /// ("5A A5 01 00 ") is logged as its bytes, any other text as it is.
    void addSendRow(const QString &text);
    void addReceiveRow(const QString &text);
    void addUnframedRow(const QString &text);

    /// Appends every row logged from now on to `fileName` (time stamp, then the saved-log
    /// line), written out at least every 50 ms. Returns false with a reason when the file
    /// cannot be opened.
    bool startCapture(const QString &fileName, QString *error);
    /// Appends every row logged from now on to `capture`, already open.
    void startCapture(std::unique_ptr<files::MessageCapture> capture);

    /// "Clear Message": empties the rows' cells; the rows are used again from the top.
    void clear();
    /// "Save Message": asks for a file and writes the log's lines to it.
    void save();
    /// Whether received rows logged now carry a CRC that is checked.
    bool receiveCrcEnabled() const { return m_receiveCrc; }
    /// The capture line of a logged row waits (and every line after it with it) until
    /// releaseCapture(): a sent command's line ends with a marker when its reply fails, and
    /// its verdict comes after the row was logged. A clear or a stopped capture releases all.
    void holdCapture(int row);
    void releaseCapture(int row);

signals:
    /// Sent rows were logged, `count` of them from log row `first`.
    void sentRowsLogged(int first, int count);
    /// Received rows were logged, from log row `first`, in order.
    void receivedRowsLogged(const serial::ReceivedRows &rows, int first);
    /// "Clear Message" emptied the log: rows are logged from the top again.
    void cleared();

private:
    void setupView();
    int takeRow();
    /// Logs a row at `timeUs` (microseconds since the epoch; negative: now).
    void addRow(int kind, const QByteArray &bytes, bool select, qint64 timeUs = -1);
    void addText(int kind, const QString &text, bool select);
    /// Captures a row just logged and marks it to be selected.
    void noteRow(int row, bool select);
    void scheduleFollow();
    /// Once per batch, however many rows came in it: tells the view of the new rows and selects
    /// the latest logged row.
    void follow();
    void publishRows();
    /// Writes what the capture holds to its file; a failed write ends the capture with one
    /// message.
    void flushCapture();
    /// Makes the capture lines of the rows logged, up to the first that waits for a verdict
    /// (`all`: every one).
    void takeCaptureLines(bool all);

    QTableView *m_view;
    FileDialogs &m_files;
    Reporter &m_reporter;
    /// The log's rows (the view shows them).
    files::MessageLogModel *m_log;
    Clock m_clock;
    bool m_crcEnabled = true;
    bool m_receiveCrc = true;

    bool m_followPending = false;
    QTimer *m_followTimer;
    bool m_streaming = false;    ///< the device streams: followed less often
    QElapsedTimer m_followClock; ///< since the view last followed
    int m_rowToSelect = -1;

    std::unique_ptr<files::MessageCapture> m_capture;
    /// Rows logged whose capture lines are not made yet, oldest first, and those of them whose
    /// lines wait for a verdict.
    std::deque<int> m_captureRows;
    QSet<int> m_heldRows;
    QTimer *m_captureTimer;

    LogCopy *m_copy;
    LogFind *m_find;
    LogColumns *m_columns;
    LogExportRun *m_export;
};

} // namespace ui
