#pragma once

// Turns a QSerialPort's own reading off and on. The port reads whenever its read notifier fires
// and switches it on again itself whenever it is read from; with the notifier off, what comes
// waits in the driver, without a wake-up, until the link reads it. The notifier is the port's
// private child (a QSocketNotifier on the port's handle): this is the one place that knows it.
// Where it is not found (another system, another Qt), nothing can be held and the link reads
// as the port does.

#include <QPointer>
#include <QSerialPort>
#include <QSocketNotifier>
#include <QVector>
#include <functional>

namespace serial {

class ReadNotifierSwitch
{
public:
    /// Finds the enabled read notifiers on an open port's handle.
    using Finder = std::function<QVector<QSocketNotifier *>(const QSerialPort &port)>;
    /// The port's own: its QSocketNotifier children that read its handle and are enabled.
    static QVector<QSocketNotifier *> portReadNotifiers(const QSerialPort &port);

    explicit ReadNotifierSwitch(QSerialPort &port, Finder finder = portReadNotifiers);

    /// Finds the read notifier of the port just opened; false when there is none (or more than
    /// one, so that which one reads is unknown): its reading cannot be held.
    bool attach();
    /// The port closed: its notifier went with it.
    void detach();
    bool attached() const { return !m_notifier.isNull(); }

    /// Stops the port reading from the driver until resume().
    void hold();
    /// Lets the port read again; what waits in the driver wakes it at once.
    void resume();
    bool held() const { return m_held; }
    /// Reads what the port itself took (before a hold, or in a write's wait) without ending a
    /// hold: a read from the port switches its reading on, so it is switched off again.
    QByteArray readTaken();

private:
    QSerialPort &m_port;
    Finder m_finder;
    QPointer<QSocketNotifier> m_notifier;
    bool m_held = false;
};

} // namespace serial
