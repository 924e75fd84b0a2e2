#pragma once

// Sending from the window: "Send One" for a row's Send button and "Send All" for the checked
// rows. It reads the widgets into values, hands them to the sending engine and turns the
// engine's notices (its own and the loop's) into boxes. A frame is logged as a Send row once its
// bytes have left the port (the serial link reports them); a slow line is not a failure, only a
// line that takes nothing or a port that is gone is.

#include "send/engine.h"

#include <QByteArray>
#include <QObject>
#include <QString>

class QWidget;

namespace ui {

class CommandTable;
class FrameSettings;
class Reporter;
class ReplyWatch;

class Sender : public QObject
{
    Q_OBJECT

public:
    Sender(QWidget *window, sending::Engine &engine, CommandTable &table, FrameSettings &frame,
           Reporter &reporter);

    /// "Send One" of a row's Send button (-1: the row is gone, nothing is sent).
    void sendRow(int row);
    /// "Send All": the frames of every checked row, in one write.
    void sendAll();

    /// Encodes one command with the frame settings and writes it; errors are told.
    void sendCommand(const QString &text);
    /// The frame of a command text, or empty when the text gives none (nothing is told but a
    /// malformed start-bytes text).
    QByteArray buildFrame(const QString &text);

    /// The frame settings as values, reading the start bytes (which tells a malformed text).
    sending::FrameValues frameValues();
    /// Where the commands of rows that expect a reply are tagged (none: nothing is checked).
    void setReplyWatch(ReplyWatch *watch) { m_watch = watch; }
    ReplyWatch *replyWatch() const { return m_watch; }

private:
    /// The start of one of the user's send actions: false (told) when the port is not open.
    bool beginAction();
    /// Shows what the engine tells, in the box its origin calls for.
    void onNotice(const sending::Notice &notice);

    sending::Engine &m_engine;
    CommandTable &m_table;
    FrameSettings &m_frame;
    Reporter &m_reporter;
    ReplyWatch *m_watch = nullptr;
};

} // namespace ui
