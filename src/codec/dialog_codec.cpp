// The codec members of Dialog: they read the start-bytes field and the CRC flag, call the plain
// codec and report a malformed start-bytes text to the user.
#include "app/dialog.h"
#include "codec/hextext.h"
#include "forms/ui_dialog.h"
#include "serial/seriallink.h"

#include <QLineEdit>

quint16 Dialog::readStartBytes()
{
    const QString text = ui->lineEdit_SBytes->text();
    const std::optional<quint16> value = codec::parseStartBytes(text.toLocal8Bit());
    if (!value) {
        // Each of the user's actions that reads the text tells it, however often it was told
        // before: frames would go out with the fallback start bytes unannounced. Receiving and
        // the loop's passes read it many times a second, so they tell each text once.
        const bool told = m_userAction ? m_startBytesToldInAction
                                       : m_startBytesReported && m_reportedStartBytes == text;
        if (!told) {
            m_startBytesToldInAction = m_userAction;
            m_startBytesReported = true;
            m_reportedStartBytes = text;
            reportError(QStringLiteral("Startbytes Length error"));
        }
        return codec::kFallbackStartBytes;
    }
    m_startBytesReported = false;
    return *value;
}

void Dialog::handStartBytesToLink()
{
    const std::optional<quint16> value =
        codec::parseStartBytes(ui->lineEdit_SBytes->text().toLocal8Bit());
    m_startBytesMalformed = !value;
    // A text put right is told again when it goes wrong again, as a reading of it would do.
    if (value)
        m_startBytesReported = false;
    m_link->setStartBytes(value.value_or(codec::kFallbackStartBytes));
}

void Dialog::tellStartBytesOfReceivedRows()
{
    if (!m_startBytesMalformed)
        return;
    const QString text = ui->lineEdit_SBytes->text();
    if (m_startBytesReported && m_reportedStartBytes == text)
        return;
    m_startBytesReported = true;
    m_reportedStartBytes = text;
    // From the event loop: the rows are logged first, and the box never runs inside a pass.
    QMetaObject::invokeMethod(
        this, [this] { reportError(QStringLiteral("Startbytes Length error")); },
        Qt::QueuedConnection);
}

quint8 Dialog::hexPairToByte(char high, char low)
{
    return codec::hexPairToByte(high, low);
}

quint16 Dialog::crc16(const unsigned char *data, int length)
{
    return codec::crc16(data, length);
}

quint16 Dialog::crcOfHexText(const QString &text)
{
    return codec::crcOfHexText(text);
}

codec::EncodeResult Dialog::encodeCommand(const QString &text)
{
    // The start bytes come first, so a bad start-bytes text is reported before the command.
    const quint16 start = readStartBytes();
    return codec::encodeCommand(text.toLocal8Bit(), start, crcEnabled != 0);
}

int Dialog::buildFrame(const QString &text, QByteArray &out)
{
    const codec::EncodeResult result = encodeCommand(text);
    if (!result.ok())
        return 0;
    out = result.frame;
    return result.frame.size();
}

QString Dialog::hexBytes(const QByteArray &bytes)
{
    return codec::hexBytes(bytes);
}

QString Dialog::hexNumber(quint32 value, int width)
{
    return codec::hexNumber(value, width);
}

QString Dialog::stripCommandText(const QString &text)
{
    return codec::stripCommandText(text);
}
