#pragma once

// "Export…" in the log's context menu: the whole log, or the selected rows, written as CSV or
// pcapng (by the name's suffix) row by row from the log's store while the event loop turns. An
// export that takes longer than a second shows its progress with Cancel; a cancelled or failed
// export leaves no file behind (or the old one whole).

#include <QElapsedTimer>
#include <QObject>
#include <QVector>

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

signals:
    /// An export ended: written whole, or not (cancelled or failed).
    void finished(bool written);

private:
    void step();
    void end(bool written, const QString &error);

    QWidget *m_window;
    const files::MessageLogModel *m_log;
    FileDialogs &m_files;
    Reporter &m_reporter;
    std::unique_ptr<files::LogExport> m_export;
    std::unique_ptr<QSaveFile> m_file;
    QTimer *m_timer;
    QElapsedTimer m_clock;
    QProgressDialog *m_progress = nullptr;
};

} // namespace ui
