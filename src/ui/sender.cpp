#include "ui/sender.h"

#include "ui/commandtable.h"
#include "ui/framesettings.h"
#include "ui/replywatch.h"
#include "ui/reporter.h"
#include "ui/widgets.h"

#include <QPushButton>

namespace ui {

Sender::Sender(QWidget *window, sending::Engine &engine, CommandTable &table, FrameSettings &frame,
               Reporter &reporter)
    : QObject(window), m_engine(engine), m_table(table), m_frame(frame), m_reporter(reporter)
{
    connect(widget<QPushButton>(window, "pushButton_SendAll"), &QPushButton::clicked, this,
            &Sender::sendAll);
    connect(&m_table, &CommandTable::sendRequested, this, &Sender::sendRow);
    connect(&m_engine, &sending::Engine::notice, this, &Sender::onNotice);
}

bool Sender::beginAction()
{
    m_frame.beginAction();
    if (m_engine.linkOpen())
        return true;
    m_reporter.showMessage(QStringLiteral("Please open the Com Port!"));
    return false;
}

sending::FrameValues Sender::frameValues()
{
    sending::FrameValues values;
    values.startBytes = m_frame.startBytes();
    values.crc = m_frame.crcEnabled();
    return values;
}

void Sender::sendRow(int row)
{
    const Reporter::Origin action(m_reporter, true);
    if (!beginAction())
        return;
    if (row < 0 || row >= m_table.rowCount())
        return; // the button's row is gone: nothing to send
    // The start bytes come first, so a bad start-bytes text is told before the command.
    const sending::FrameValues values = frameValues();
    m_engine.sendOne(m_table.commandText(row), values, m_watch ? m_watch->tagRow(row) : -1);
}

void Sender::sendCommand(const QString &text)
{
    // The start bytes come first, so a bad start-bytes text is told before the command.
    m_engine.sendOne(text, frameValues());
}

QByteArray Sender::buildFrame(const QString &text)
{
    const sending::FrameValues values = frameValues();
    const codec::EncodeResult result =
        codec::encodeCommand(text.toLocal8Bit(), values.startBytes, values.crc);
    return result.ok() ? result.frame : QByteArray();
}

void Sender::sendAll()
{
    const Reporter::Origin action(m_reporter, true);
    if (!beginAction())
        return;
    QStringList texts;
    QVector<qint64> tags;
    bool tagged = false;
    for (int row = 0; row < m_table.rowCount(); ++row) {
        if (m_table.isChecked(row)) {
            texts << m_table.commandText(row);
            tags << (m_watch ? m_watch->tagRow(row) : -1);
            tagged = tagged || tags.last() >= 0;
        }
    }
    // The start bytes are read (and a malformed text told) only when a row is to be framed.
    m_engine.sendAll(texts, texts.isEmpty() ? sending::FrameValues{} : frameValues(),
                     tagged ? tags : QVector<qint64>());
}

void Sender::onNotice(const sending::Notice &notice)
{
    const bool user = notice.origin == sending::Origin::Action;
    const Reporter::Origin origin(m_reporter, user);
    switch (notice.kind) {
    case sending::Notice::Kind::PortNotOpen:
        // A loop whose port went away just ends.
        if (user)
            m_reporter.showMessage(sending::noticeText(notice));
        return;
    case sending::Notice::Kind::NothingToSend:
    case sending::Notice::Kind::NothingSelected:
    case sending::Notice::Kind::Stalled:
        m_reporter.showMessage(sending::noticeText(notice));
        return;
    case sending::Notice::Kind::BadCommand:
        // A pass's error goes to the loop's box, counted there.
        m_reporter.report(sending::noticeText(notice));
        return;
    case sending::Notice::Kind::PortGone:
        return; // told with what never left when the port is closed
    }
}

} // namespace ui
