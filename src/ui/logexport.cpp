/*
 * Exports log rows slice by slice, so the event loop turns in between. exportRows asks for a name
 * and passes it to exportTo, which opens the file and takes the first step; a step writes up to
 * kStepRows rows, then ends the export or schedules the next step. Success, failure and cancelling
 * all go through end, which releases the file and the export. An export counts as running as long
 * as m_export is set.
 */
#include "ui/logexport.h"

#include "files/logexport.h"
#include "ui/filedialogs.h"
#include "ui/reporter.h"

#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QProgressDialog>
#include <QSaveFile>
#include <QTimer>

namespace ui {

namespace {

/// An export shows its progress once it has taken this long.
constexpr int kProgressAfterMs = 1000;

} // namespace

LogExportRun::LogExportRun(QWidget *window, const files::MessageLogModel *log, FileDialogs &files,
                           Reporter &reporter)
    : QObject(window), m_window(window), m_log(log), m_files(files), m_reporter(reporter),
      m_timer(new QTimer(this))
{
    m_timer->setSingleShot(true);
    connect(m_timer, &QTimer::timeout, this, &LogExportRun::step);
}

// Defined here because the header only forward-declares files::LogExport and QSaveFile, which the
// unique_ptr members need complete to delete.
LogExportRun::~LogExportRun() = default;

void LogExportRun::exportRows(const QVector<int> &rows)
{
    if (isRunning())
        return;
    QString name = m_files.chooseSave(tr("Export the log"), m_files.lastPath,
                                      tr("CSV (*.csv);;pcapng (*.pcapng)"));
    if (name.isEmpty())
        return;
    if (QFileInfo(name).suffix().isEmpty())
        name += QStringLiteral(".csv");
    m_files.lastPath = name;
    exportTo(name, rows);
}

void LogExportRun::exportTo(const QString &fileName, const QVector<int> &rows)
{
    if (isRunning())
        return;
    // Every other suffix means CSV: "a.PCAPNG" is written as pcapng, "a.txt" as CSV.
    const bool pcapng =
        QFileInfo(fileName).suffix().compare(QLatin1String("pcapng"), Qt::CaseInsensitive) == 0;
    m_file = std::make_unique<QSaveFile>(fileName);
    if (!m_file->open(QIODevice::WriteOnly)) {
        // Built before the reset, since both the name and the error come from m_file.
        const QString message = failure(m_file->errorString());
        m_file.reset();
        end(false, message);
        return;
    }
    m_export = std::make_unique<files::LogExport>(
        *m_log, pcapng ? files::ExportFormat::Pcapng : files::ExportFormat::Csv, rows);
    ++m_run;
    m_elapsed.start();
    m_startMs = m_clock ? m_clock() : 0;
    step();
}

void LogExportRun::setPacing(Clock clock, Later later)
{
    m_clock = std::move(clock);
    m_later = std::move(later);
}

qint64 LogExportRun::elapsedMs() const
{
    return m_clock ? m_clock() - m_startMs : m_elapsed.elapsed();
}

void LogExportRun::scheduleStep()
{
    if (!m_later) {
        m_timer->start(0);
        return;
    }
    // end stops the timer, but a step given to m_later cannot be taken back. If run 1 is cancelled
    // and run 2 begun, run 1's late step finds m_run at 2 and does nothing.
    m_later([self = QPointer<LogExportRun>(this), run = m_run] {
        if (self && self->m_run == run)
            self->step();
    });
}

void LogExportRun::step()
{
    // end leaves m_run as it is, so a late step of an ended export passes the run check when no
    // other has begun, and stops here.
    if (!m_export)
        return;
    if (!m_export->step(m_file.get(), kStepRows)) {
        end(false, failure(m_file->errorString()));
        return;
    }
    if (m_export->finished()) {
        if (!m_file->commit()) {
            end(false, failure(m_file->errorString()));
            return;
        }
        end(true);
        return;
    }
    if (!m_progress && elapsedMs() >= kProgressAfterMs) {
        // Not modal: a modal progress box would turn the event loop inside itself.
        m_progress = new QProgressDialog(tr("Exporting the log…"), tr("Cancel"), 0,
                                         m_export->total(), m_window);
        m_progress->setWindowModality(Qt::NonModal);
        m_progress->setMinimumDuration(0);
        // With the defaults, reaching the maximum would reset and hide the box; end takes it away
        // instead.
        m_progress->setAutoClose(false);
        m_progress->setAutoReset(false);
        connect(m_progress, &QProgressDialog::canceled, this, &LogExportRun::cancel);
        m_progress->show();
    }
    if (m_progress)
        m_progress->setValue(m_export->done());
    scheduleStep();
}

void LogExportRun::cancel()
{
    if (isRunning())
        end(false);
}

void LogExportRun::logCleared()
{
    if (isRunning())
        end(false, tr("Export stopped: the log was cleared before %1 was written")
                       .arg(QDir::toNativeSeparators(m_file->fileName())));
}

QString LogExportRun::failure(const QString &error) const
{
    const QString fileName = m_file ? m_file->fileName() : QString();
    return tr("Export failed: %1: %2").arg(QDir::toNativeSeparators(fileName), error);
}

void LogExportRun::end(bool written, const QString &message)
{
    m_timer->stop();
    if (m_file && !written)
        m_file->cancelWriting();
    // Cleared before the message and the signal, so a slot of finished may begin the next export.
    m_file.reset();
    m_export.reset();
    if (m_progress) {
        // cancel can be running inside this box's own canceled signal, so the box is not deleted
        // on the spot.
        m_progress->deleteLater();
        m_progress = nullptr;
    }
    if (!message.isEmpty())
        m_reporter.showMessage(message);
    emit finished(written);
}

} // namespace ui
