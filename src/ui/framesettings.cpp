/*
 * Turns the start-bytes text and the CRC box into values, and limits how often a malformed text is
 * reported. A send action calls beginAction, which clears the per-action flag, before startBytes;
 * receiving calls noteReceived instead. Both share m_told and m_toldText, written by tell, so
 * outside a user action a text told on one path stays silent on the other.
 */
#include "ui/framesettings.h"

#include "codec/framecodec.h"
#include "ui/reporter.h"
#include "ui/widgets.h"

#include <QCheckBox>
#include <QLineEdit>

namespace ui {

FrameSettings::FrameSettings(QWidget *window, Reporter &reporter)
    : QObject(window), m_startBytes(widget<QLineEdit>(window, "lineEdit_SBytes")),
      m_crcBox(widget<QCheckBox>(window, "checkBox_CRC_EN")), m_reporter(reporter)
{
    // textChanged fires only for later edits, so the text present at construction is judged here.
    m_textSound = codec::parseStartBytes(m_startBytes->text().toLocal8Bit()).has_value();
    connect(m_startBytes, &QLineEdit::textChanged, this, [this](const QString &text) {
        const std::optional<quint16> value = codec::parseStartBytes(text.toLocal8Bit());
        m_textSound = value.has_value();
        emit startBytesChanged(value.value_or(codec::kFallbackStartBytes));
    });
    connect(m_crcBox, &QCheckBox::toggled, this, &FrameSettings::receiveCrcChanged);
}

bool FrameSettings::crcBoxChecked() const
{
    return m_crcBox->isChecked();
}

void FrameSettings::beginAction()
{
    m_toldInAction = false;
    const bool crc = m_crcBox->isChecked();
    // m_crc starts true, so a first action with the box cleared emits crcChanged(false).
    if (crc != m_crc) {
        m_crc = crc;
        emit crcChanged(crc);
    }
}

quint16 FrameSettings::currentStartBytes() const
{
    return codec::parseStartBytes(m_startBytes->text().toLocal8Bit())
        .value_or(codec::kFallbackStartBytes);
}

quint16 FrameSettings::startBytes()
{
    const QString text = m_startBytes->text();
    const std::optional<quint16> value = codec::parseStartBytes(text.toLocal8Bit());
    if (value) {
        m_told = false;
        return *value;
    }
    // Inside a user action only the per-action flag counts; elsewhere a text already told stays
    // silent until another malformed text is told or a sound one is read.
    const bool told = m_reporter.inUserAction() ? m_toldInAction : m_told && m_toldText == text;
    if (!told)
        tell(text);
    return codec::kFallbackStartBytes;
}

void FrameSettings::noteReceived()
{
    // Read from the text's last change: a stream calls this for every pass.
    if (m_textSound) {
        m_told = false;
        return;
    }
    if ((m_told && m_toldText == m_startBytes->text()) || m_tellQueued)
        return;
    // Told from the event loop, once the receive pass has returned: only a malformed text has
    // anything to tell, so a stream under sound start bytes posts no event for it.
    m_tellQueued = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            // The text is parsed again because an edit or startBytes may have settled the matter
            // since the call was queued.
            m_tellQueued = false;
            const QString now = m_startBytes->text();
            if (!codec::parseStartBytes(now.toLocal8Bit()) && (!m_told || m_toldText != now))
                tell(now);
        },
        Qt::QueuedConnection);
}

void FrameSettings::tell(const QString &text)
{
    m_toldInAction = m_reporter.inUserAction();
    m_told = true;
    m_toldText = text;
    m_reporter.report(QStringLiteral("Startbytes Length error"));
}

} // namespace ui
