#pragma once

// "Export…" in the log's context menu: the whole log, or the selected rows, written as CSV or
// pcapng (by the name's suffix) row by row from the log's store while the event loop turns. An
// export that takes longer than a second shows its progress with Cancel; a cancelled or failed
// export leaves no file behind (or the old one whole). Clearing the log stops a running export:
// its rows are gone, and a file of emptied rows would be no export of them.

#include <QElapsedTimer>
#include <QObject>
#include <QVector>

#include <functional>
#include <memory>

class QProgressDialog;
class QSaveFile;
class QTimer;
class QWidget;

namespace files {
class LogExport;
class MessageLogModel;
} // namespace files

namespace ui {

class FileDialogs;
class Reporter;

class LogExportRun : public QObject
{
    Q_OBJECT

public:
    /// Rows written in one turn of the event loop.
    static constexpr int kStepRows = 20000;

    LogExportRun(QWidget *window, const files::MessageLogModel *log, FileDialogs &files,
                 Reporter &reporter);
    ~LogExportRun() override;

    /// Asks for a file and exports `rows` (log rows), or the whole log when empty.
    void exportRows(const QVector<int> &rows);
    /// Exports to `fileName` without asking.
    void exportTo(const QString &fileName, const QVector<int> &rows);
    bool isRunning() const { return m_export != nullptr; }
    /// Stops a running export; its file is not written.
    void cancel();
    /// The log was cleared: a running export stops, its file is not written, and the user is
    /// told why.
    void logCleared();

    /// Milliseconds from any start, steadily.
    using Clock = std::function<qint64()>;
    /// Asks for `step` to run later; by default when the event loop turns.
    using Later = std::function<void(std::function<void()> step)>;
    /// Tests take the export's clock and the turns between its steps in hand.
    void setPacing(Clock clock, Later later);

signals:
    /// An export ended: written whole, or not (cancelled or failed).
    void finished(bool written);

private:
    void step();
    void scheduleStep();
    qint64 elapsedMs() const;
    /// Ends the export; `message`, when there is one, tells the user why it was not written.
    void end(bool written, const QString &message = QString());
    QString failure(const QString &error) const;

    QWidget *m_window;
    const files::MessageLogModel *m_log;
    FileDialogs &m_files;
    Reporter &m_reporter;
    std::unique_ptr<files::LogExport> m_export;
    std::unique_ptr<QSaveFile> m_file;
    QTimer *m_timer;
    QElapsedTimer m_elapsed;
    Clock m_clock;
    Later m_later;
    qint64 m_startMs = 0;
    quint64 m_run = 0; ///< counts the exports begun: a step asked for by an ended one is dropped
    QProgressDialog *m_progress = nullptr;
};

} // namespace ui
