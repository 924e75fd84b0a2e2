#pragma once

// The frame settings of the panel: the Start Bytes text and "CRC Enable". Each send action
// reads them into values when it begins; the serial link is handed the start bytes whenever
// the text changes, and the log the box whenever it is ticked or cleared, so framing and judging
// what arrives never reads a widget.
//
// A malformed Start Bytes text gives the fallback start bytes and is told as "Startbytes Length
// error": once in each of the user's actions that reads it, however often it was told before
// (frames would otherwise go out with the fallback unannounced), and once per text while
// frames are received or a loop's passes run, which happens many times a second.

#include <QObject>
#include <QString>

class QCheckBox;
class QLineEdit;
class QWidget;

namespace ui {

class Reporter;

class FrameSettings : public QObject
{
    Q_OBJECT

public:
    FrameSettings(QWidget *window, Reporter &reporter);

    /// Begins one of the user's send actions: reads "CRC Enable" and lets the action tell a
    /// malformed start-bytes text again.
    void beginAction();
    /// The start bytes of the text as it stands, telling a malformed text by the rules above.
    quint16 startBytes();
    /// The start bytes of the text as it stands (the fallback when malformed), telling nothing.
    quint16 currentStartBytes() const;
    /// "CRC Enable" as the last send action read it (on at start).
    bool crcEnabled() const { return m_crc; }
    /// "CRC Enable" as it stands.
    bool crcBoxChecked() const;
    /// Rows were received, framed with the current start bytes: a malformed text is told once
    /// per text, from the event loop (never inside the receive pass).
    void noteReceived();

signals:
    /// The start-bytes value of the text changed (the fallback when malformed).
    void startBytesChanged(quint16 value);
    /// The CRC setting that sent rows follow changed (read by a send action).
    void crcChanged(bool enabled);
    /// "CRC Enable" was ticked or cleared: received rows are judged by the box as it stands.
    void receiveCrcChanged(bool enabled);

private:
    void tell(const QString &text);

    QLineEdit *m_startBytes;
    QCheckBox *m_crcBox;
    Reporter &m_reporter;
    bool m_crc = true;
    /// The text last told as malformed, while it stands.
    QString m_toldText;
    bool m_told = false;
    bool m_tellQueued = false; ///< a malformed text is to be told from the event loop
    bool m_textSound = false;  ///< whether the start-bytes text is well formed
    bool m_toldInAction = false;
};

} // namespace ui
