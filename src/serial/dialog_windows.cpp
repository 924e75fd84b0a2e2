// The window's hook for the device-change messages of Windows: a serial port that arrives or is
// removed goes the same way as the notices of the device watch on other systems.
#include "app/dialog.h"

#ifdef Q_OS_WIN

#include "serial/platform/windowsplatform.h"

bool Dialog::nativeEvent(const QByteArray &eventType, void *message, long *result)
{
    if (const std::optional<PortChange> change = portChangeFromMessage(message)) {
        if (change->kind == PortChange::Kind::Arrived)
            onPortArrived(change->name);
        else
            onPortRemoved(change->name);
    }
    return QDialog::nativeEvent(eventType, message, result);
}

#endif
