#pragma once

// Notices of serial ports that come and go. Each arrival or removal is reported once with the
// port's name, spelled as the port list spells it.

#include <QObject>
#include <QString>

class DeviceWatch : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;
    ~DeviceWatch() override = default;

signals:
    void portArrived(const QString &name);
    void portRemoved(const QString &name);
};
