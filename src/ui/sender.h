#pragma once

// Sending: "Send One" for a row's Send button and "Send All" for the checked rows, and the
// writes of the loop. A frame is logged as a Send row once its bytes have left the port (the
// serial link reports them); a slow line is not a failure, only a line that takes nothing or a
// port that is gone is.

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QVector>

class QWidget;

namespace serial {
class SerialLink;
}

namespace ui {

class CommandTable;
class FrameSettings;
class Reporter;

class Sender : public QObject
{
    Q_OBJECT

public:
    Sender(QWidget *window, serial::SerialLink &link, CommandTable &table, FrameSettings &frame,
           Reporter &reporter);

    /// "Send One" of a row's Send button (-1: the row is gone, nothing is sent).
    void sendRow(int row);
    /// "Send All": the frames of every checked row, in one write.
    void sendAll();

    /// Encodes one command with the frame settings and writes it; errors are reported.
    void sendCommand(const QString &text);
    /// The frame of a command text, or empty when the text gives none (nothing is told but a
    /// malformed start-bytes text).
    QByteArray buildFrame(const QString &text);
    /// Writes a run of frames, whose lengths in bytes are `frameSizes` (as the encoder gave
    /// them), in one write; each frame is logged whole as one Send row as it leaves. A line
    /// that takes nothing is told and ends a running loop; a port that is gone ends the loop
    /// and is told when it is closed. Returns whether the run is on its way.
    bool writeFrames(const QByteArray &frames, const QVector<int> &frameSizes);
    /// Writes a run of bytes cut into log rows of `rowSizes` bytes, as writeFrames does.
    bool writeRun(const QByteArray &bytes, const QVector<int> &rowSizes);
    /// Tells that the device takes nothing (asking a running loop to stop first).
    void reportStalled();

    /// Whether a loop runs: its writes end it on a failure instead of telling the user.
    void setLoopRunning(bool running) { m_loopRunning = running; }

signals:
    /// A write failed while a loop runs: the loop must end.
    void loopMustStop();

private:
    /// The start of one of the user's send actions: false (told) when the port is not open.
    bool beginAction();

    serial::SerialLink &m_link;
    CommandTable &m_table;
    FrameSettings &m_frame;
    Reporter &m_reporter;
    bool m_loopRunning = false;
    bool m_sendAllRunning = false; ///< a Send All is gathering or writing
};

} // namespace ui
