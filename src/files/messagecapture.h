#pragma once

// The live capture of the message log: every logged row is appended to a file as it is
// logged, so that a crash or a killed program loses at most what was logged since the last
// write. Lines are gathered in memory and written by flush(), which the window calls from its
// event loop at least every 100 ms. Plain code (QtCore only).

#include <QByteArray>
#include <QFile>
#include <QString>

namespace files {

class MessageCapture
{
public:
    MessageCapture() = default;
    MessageCapture(const MessageCapture &) = delete;
    MessageCapture &operator=(const MessageCapture &) = delete;
    ~MessageCapture();

    /// Opens `fileName` for appending (created when missing). Returns false, with
    /// errorString() set, when it cannot be opened.
    bool open(const QString &fileName);
    bool isOpen() const { return m_file.isOpen(); }
    /// Adds one line ("\n" is added), in UTF-8. Nothing happens once the capture has stopped.
    void append(const QString &line);
    /// Whether lines wait to be written.
    bool hasPending() const { return !m_pending.isEmpty(); }
    /// Writes the waiting lines. Returns false when the write failed (a full disk, a removed
    /// device): the capture then stops and closes its file, and errorString() says why.
    bool flush();
    QString errorString() const { return m_error; }
    QString fileName() const { return m_file.fileName(); }

private:
    QFile m_file;
    QByteArray m_pending;
    QString m_error;
};

/// The line of the capture file for a logged row: its time stamp, one blank, then the line
/// of the saved log (whose first field is the row's type).
QString captureLine(const QString &isoTime, const QString &logLine);

} // namespace files
