#pragma once

// The rows portolan-run prints on stdout, written as the capture writes its file: from a bounded
// queue in memory, never waiting for the reader. A pipe or a terminal whose reader stops reading
// holds nothing up (the device, the capture, Ctrl+C and SIGTERM go on); what it does not take
// waits in memory and goes out as soon as it takes more, in order. A reader that falls further
// behind than the queue's limit is printed no more rows. At the end, what waits goes out while
// the reader takes it; one that takes nothing for a while, or any reader once a signal stopped
// the run, is left with what it has, and the rows that never reached it whole are counted. A
// regular file is written as the disk takes it. QtCore only.
//
// A pipe or a terminal is written through a description of its own, made non-blocking, so that
// the shell's stays as it was. The program is expected to ignore SIGPIPE: a reader that goes
// away ends the printing, not the run.

#include "files/linequeue.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QTimer>
#include <memory>

class QSocketNotifier;

namespace run {

class RowPrinter : public QObject
{
    Q_OBJECT

public:
    /// How far a reader may fall behind (bytes printed but not yet taken) before printing stops.
    static constexpr qint64 kDefaultQueueLimit = qint64(64) * 1024 * 1024;
    /// At the end of a run, a reader that takes nothing for this long is left with what it has.
    static constexpr int kEndPatienceMs = 500;
    /// At the end of a run stopped by a signal, what waits gets at most this long.
    static constexpr int kHurryMs = 50;

    /// Prints on `fd` (stdout unless told), which stays open.
    explicit RowPrinter(int fd = 1, qint64 queueLimit = kDefaultQueueLimit,
                        QObject *parent = nullptr);
    RowPrinter(const RowPrinter &) = delete;
    RowPrinter &operator=(const RowPrinter &) = delete;
    ~RowPrinter() override;

    /// Prints one line ("\n" is added): now, as far as the reader takes it, the rest from the
    /// event loop. Counted as not printed once printing has stopped.
    void print(const QByteArray &line);
    /// No more lines: what waits goes out while the reader takes it, or for at most kHurryMs
    /// when `hurried`. ended() tells the end, at once when nothing waits.
    void end(bool hurried);
    /// The end becomes hurried (a signal came while it waits for a slow reader).
    void hurry();

    /// Rows given to print() that never reached the reader whole.
    qint64 rowsNotPrinted() const { return m_rowsNotPrinted; }
    /// The line that counts them for stderr ("12 rows could not be printed: stdout was not
    /// read"); empty when every row was printed.
    QString notPrintedText() const;

signals:
    void ended();

private:
    enum class State { Printing, Stopped, Ended };

    void setUp(int fd);
    /// Writes from the queue until it is empty or the reader takes no more, adding the bytes
    /// written to `written`; false on a failure.
    bool writePending(qint64 *written);
    /// Writes what waits and asks the event loop for the rest.
    void flush();
    /// Up to `size` bytes; the count written, 0 when the reader takes nothing now, -1 on a
    /// failure (`error` says why).
    qint64 writeSome(const char *data, qint64 size, QString *error);
    /// Prints no more rows: the lines not begun are dropped and counted; the rest of a line
    /// begun still goes out, so that what the reader got ends with a whole line.
    void stop(const QString &reason);
    /// Drops all that waits, a line begun included, and counts it.
    void dropPending(const QString &reason);
    void watchWritable(bool on);
    void endNow();
    void closeOwn();

    State m_state = State::Printing;
    int m_fd = -1;
    bool m_ownFd = false;    ///< m_fd is a description of our own, closed at the end
    bool m_mayWait = false;  ///< the reader may take nothing for a while (not a regular file)
    bool m_socket = false;   ///< written with send(): a socket cannot be opened anew
    int m_restoreFlags = -1; ///< the flags of a descriptor made non-blocking, to put back
    bool m_ending = false;
    bool m_hurried = false;
    files::LineQueue m_lines; ///< bounded while the reader can fall behind
    qint64 m_rowsNotPrinted = 0;
    QString m_reason; ///< why rows were first not printed
    QTimer m_giveUp;
    std::unique_ptr<QSocketNotifier> m_writable;
};

} // namespace run
