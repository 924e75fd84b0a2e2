#include "ui/sender.h"

#include "codec/framecodec.h"
#include "send/sendplan.h"
#include "serial/seriallink.h"
#include "ui/commandtable.h"
#include "ui/framesettings.h"
#include "ui/reporter.h"
#include "ui/widgets.h"

#include <QCoreApplication>
#include <QDebug>
#include <QPushButton>
#include <QScopedValueRollback>

namespace ui {

Sender::Sender(QWidget *window, serial::SerialLink &link, CommandTable &table, FrameSettings &frame,
               Reporter &reporter)
    : QObject(window), m_link(link), m_table(table), m_frame(frame), m_reporter(reporter)
{
    connect(widget<QPushButton>(window, "pushButton_SendAll"), &QPushButton::clicked, this,
            &Sender::sendAll);
    connect(&m_table, &CommandTable::sendRequested, this, &Sender::sendRow);
}

bool Sender::beginAction()
{
    m_frame.beginAction();
    if (m_link.isOpen())
        return true;
    m_reporter.showMessage(QStringLiteral("Please open the Com Port!"));
    return false;
}

void Sender::sendRow(int row)
{
    const Reporter::Origin action(m_reporter, true);
    if (!beginAction())
        return;
    if (row < 0 || row >= m_table.rowCount())
        return; // the button's row is gone: nothing to send
    sendCommand(m_table.commandText(row));
}

void Sender::sendCommand(const QString &text)
{
    // The start bytes come first, so a bad start-bytes text is told before the command.
    const quint16 start = m_frame.startBytes();
    const codec::EncodeResult result =
        codec::encodeCommand(text.toLocal8Bit(), start, m_frame.crcEnabled());
    if (!result.ok()) {
        m_reporter.report(codec::errorMessage(result.error));
        return;
    }
    writeFrames(result.frame, {int(result.frame.size())});
}

QByteArray Sender::buildFrame(const QString &text)
{
    const quint16 start = m_frame.startBytes();
    const codec::EncodeResult result =
        codec::encodeCommand(text.toLocal8Bit(), start, m_frame.crcEnabled());
    return result.ok() ? result.frame : QByteArray();
}

void Sender::sendAll()
{
    // Gathering lets the event loop run after each frame; a Send All clicked from there would
    // interleave with this one, so it is refused until this one has written and logged.
    if (m_sendAllRunning) {
        qDebug() << "Send All refused: the previous Send All is still running";
        return;
    }
    const Reporter::Origin action(m_reporter, true);
    if (!beginAction())
        return;
    const QScopedValueRollback<bool> running(m_sendAllRunning, true);
    QByteArray frames;
    QVector<int> frameSizes;
    for (int row = 0; row < m_table.rowCount(); ++row) {
        if (!m_table.isChecked(row))
            continue;
        const QByteArray frame = buildFrame(m_table.commandText(row));
        if (frame.isEmpty())
            continue; // a row without a frame is left out silently
        frames += frame;
        frameSizes << int(frame.size());
        QCoreApplication::processEvents();
    }
    if (frames.isEmpty()) {
        m_reporter.showMessage(QStringLiteral("Not thing to send!"));
        return;
    }
    writeFrames(frames, frameSizes);
}

bool Sender::writeFrames(const QByteArray &frames, const QVector<int> &frameSizes)
{
    if (frames.isEmpty())
        return false;
    // Each frame is logged whole by the length it was built with: start bytes that happen to
    // stand in a payload or a CRC do not cut it.
    return writeRun(frames, sending::rowSizesOfRun(int(frames.size()), frameSizes));
}

bool Sender::writeRun(const QByteArray &bytes, const QVector<int> &rowSizes)
{
    const serial::WriteResult result = m_link.write(bytes, rowSizes);
    switch (result.status) {
    case serial::WriteStatus::Sent:
    case serial::WriteStatus::Queued:
        // A slow line: the rest leaves as the line takes it, and its rows are logged then.
        return true;
    case serial::WriteStatus::Stalled:
        reportStalled();
        return false;
    case serial::WriteStatus::PortGone:
        // The port's loss is told once, with what never left, when it is closed.
        if (m_loopRunning)
            emit loopMustStop();
        return false;
    case serial::WriteStatus::NotOpen:
        // The port went away while the run was being made.
        if (m_loopRunning)
            emit loopMustStop();
        else
            m_reporter.showMessage(QStringLiteral("Please open the Com Port!"));
        return false;
    }
    return false;
}

void Sender::reportStalled()
{
    // A loop would pile up frames the device never reads, and stack a box per pass.
    if (m_loopRunning)
        emit loopMustStop();
    m_reporter.showMessage(QStringLiteral("Send failed: the device is not reading; %1 bytes "
                                          "wait to be sent. They go out when it reads, and are "
                                          "logged as they leave.")
                               .arg(m_link.bytesWaiting()));
}

} // namespace ui
