/*
 * Pauses a serial port's reading by disabling the one notifier that attach() picks after opening,
 * while readTaken() drains bytes already buffered and keeps the pause in force.
 */
#include "serial/readnotifierswitch.h"

#include <utility>

namespace serial {

QVector<QSocketNotifier *> ReadNotifierSwitch::portReadNotifiers(const QSerialPort &port)
{
    QVector<QSocketNotifier *> found;
    if (!port.isOpen())
        return found;
    const auto notifiers = port.findChildren<QSocketNotifier *>();
    for (QSocketNotifier *notifier : notifiers) {
        if (notifier->type() == QSocketNotifier::Read &&
            notifier->socket() == qintptr(port.handle()) && notifier->isEnabled())
            found.append(notifier);
    }
    return found;
}

ReadNotifierSwitch::ReadNotifierSwitch(QSerialPort &port, Finder finder)
    : m_port(port), m_finder(std::move(finder))
{}

bool ReadNotifierSwitch::attach()
{
    // The default finder skips disabled notifiers, so attaching during a hold would find none.
    const QVector<QSocketNotifier *> found = m_finder(m_port);
    m_notifier = found.size() == 1 ? found.first() : nullptr;
    m_held = false;
    return attached();
}

void ReadNotifierSwitch::detach()
{
    m_notifier = nullptr;
    m_held = false;
}

void ReadNotifierSwitch::hold()
{
    // Set even with no notifier, so held() alone does not prove that reading has stopped.
    m_held = true;
    if (m_notifier)
        m_notifier->setEnabled(false);
}

void ReadNotifierSwitch::resume()
{
    m_held = false;
    if (m_notifier && m_port.isOpen())
        m_notifier->setEnabled(true);
}

QByteArray ReadNotifierSwitch::readTaken()
{
    // With nothing buffered the port is not read, so its notifier stays as it was.
    const qint64 taken = m_port.bytesAvailable();
    if (taken <= 0)
        return QByteArray();
    QByteArray bytes = m_port.read(taken);
    if (m_held && m_notifier)
        m_notifier->setEnabled(false);
    return bytes;
}

} // namespace serial
