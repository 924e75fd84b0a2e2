#pragma once

// One run of portolan-run: opens the port, sends the passes through the window's own sending
// engine, prints every row sent and received as the capture writes it, checks each command's
// reply with the window's own reply check, and ends with an exit status (and a JUnit report when
// asked). Widget-free: QtCore and the serial link. Rows wait for their command's verdict in a
// hold (run/linehold.h), then are printed from a bounded queue (run/rowprinter.h): a reader of
// stdout that stops reading never holds the run, nor its end.

#include "files/messagelogmodel.h"
#include "run/commandsource.h"
#include "run/linehold.h"
#include "run/rowprinter.h"
#include "run/rowverdicts.h"
#include "run/runoptions.h"
#include "run/runreport.h"
#include "send/engine.h"
#include "send/replycheck.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QObject>
#include <QTimer>
#include <memory>
#include <unordered_map>

namespace files {
class MessageCapture;
}
namespace serial {
class SerialLink;
}

namespace run {

class Runner : public QObject
{
    Q_OBJECT

public:
    /// `steps` are the passes' steps over the texts of `source`; `unencodable` is how many
    /// command texts gave no frame (told already, never sent).
    Runner(const RunOptions &options, const CommandSource &source, sending::PassSteps steps,
           int unencodable, QObject *parent = nullptr);
    ~Runner() override;

    /// Opens the capture file of the options, if any; false with the reason.
    bool openCapture(QString *error);
    /// Opens the port; false with the reason, in the words the window uses.
    bool openPort(QString *reason);
    /// Sends the passes; finished() tells the end.
    void start();
    /// Ends the run at once (Ctrl+C, SIGTERM): what was logged stays and the capture is
    /// written out, and the JUnit report too; `why` leads the summary. Rows a reader of stdout has
    /// not taken get at most RowPrinter::kHurryMs, also when the run had already ended and waits
    /// for them.
    void interrupt(const QString &why);

    const RunReport &report() const { return m_report; }

signals:
    /// The run ended with this exit status (0 or 1), once its rows are printed and its summary
    /// is on stderr.
    void finished(int exitCode);

private:
    void onNotice(const sending::Notice &notice);
    void onRowsSent(const QVector<QByteArray> &rows);
    void onRowsReceived(const serial::ReceivedRows &rows);
    /// Commands left: those that expect a reply start waiting for it.
    void onCommandsSent(const QVector<sending::SentCommand> &commands, qint64 sentNs);
    void onVerdict(const sending::ReplyVerdict &verdict);
    /// After the last pass: waits for the replies still due and for rows still arriving.
    void drain();
    void fail(const QString &failure);
    void finish();
    /// The rows are printed (or given up): the summary, then finished().
    void printed();
    /// Prints a row and adds it to the capture, through the hold; returns what its CRC check
    /// says.
    codec::CrcVerdict printRow(files::MessageLogModel::Kind kind, const QByteArray &bytes);
    /// A line the hold let go: printed and captured.
    void emitLine(const QString &line);
    void flushCapture();
    /// Writes the JUnit report, if one was asked for; false (told) when it could not be.
    bool writeReport();

    RunOptions m_options;
    sending::PassSteps m_steps;
    RowVerdicts m_verdicts;
    sending::ReplyCheck m_check;
    LineHold m_hold;
    /// The command sent `n`-th (from 0) is the `n % m_commandsPerPass`-th of pass
    /// `n / m_commandsPerPass + 1`.
    qint64 m_commandsPerPass = 1;
    qint64 m_commandsTold = 0;
    /// The row (text) of each command that waits for its verdict, by its place among those sent.
    std::unordered_map<qint64, int> m_waitingRows;
    qint64 m_framesReceived = 0;
    RunReport m_report;
    QDateTime m_started;
    QElapsedTimer m_elapsed;
    std::unique_ptr<serial::SerialLink> m_link;
    std::unique_ptr<sending::Engine> m_engine;
    std::unique_ptr<files::MessageCapture> m_capture;
    /// Makes each row's line as the window's log and capture make it (one row, used again).
    files::MessageLogModel m_line;
    bool m_lineKeptAsText = false;
    RowPrinter m_printer;

    bool m_finished = false;
    bool m_interrupted = false;
    bool m_draining = false;
    bool m_tailWaited = false;
    bool m_reportWritten = true;
    QTimer m_drainTimer;
    QTimer m_captureTimer;
};

} // namespace run
