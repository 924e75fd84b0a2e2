#pragma once

// The port part of the panel: the port, baud-rate and parity boxes and "Open Com Port". It
// lists the ports one second after start and again after each device change, opens and closes
// the port through the serial link, and closes it when its device goes away.

#include <QObject>
#include <QString>
#include <memory>

class DeviceWatch;
class PortList;
class QComboBox;
class QPushButton;
class QTimer;
class QWidget;

namespace serial {
class SerialLink;
}

namespace ui {

class Reporter;

class PortPanel : public QObject
{
    Q_OBJECT

public:
    PortPanel(QWidget *window, serial::SerialLink &link, std::unique_ptr<PortList> portList,
              std::unique_ptr<DeviceWatch> deviceWatch, Reporter &reporter);
    ~PortPanel() override;

    bool isOpen() const;
    /// The name of the port last opened (as the box showed it); empty before the first open.
    QString portName() const { return m_portName; }
    /// The timer of the next port list: one second after start, half a second after a change.
    QTimer *scanTimer() const { return m_scanTimer; }

    /// Lists the ports into the box again, keeping the port in use shown.
    void refreshPortList();
    /// The name of the `index`th port of the last list, or the texts the box shows for a list
    /// that cannot be read or a name that is missing.
    QString listedName(int index) const;
    /// Opens the port chosen in the boxes, or tells why it could not.
    void openPort();
    /// Closes the port when it is open.
    void closePort();
    /// "Open Com Port" / "Close Com Port".
    void toggle();

    /// A port came (the box is refreshed soon) or went (when it is the port in use, it is
    /// closed; a running loop is ended first). Both refresh the box half a second later.
    void portArrived(const QString &name);
    void portRemoved(const QString &name);

signals:
    /// The port in use is about to close because its device went away.
    void portGoing();

private:
    void onPortLost(qint64 unsent, const QString &reason);
    /// Closes the port in use, which is gone, telling how many bytes never left.
    void losePort(qint64 unsent, const QString &reason);
    void setBoxesEnabled(bool enabled);

    serial::SerialLink &m_link;
    std::unique_ptr<PortList> m_portList;
    std::unique_ptr<DeviceWatch> m_deviceWatch;
    Reporter &m_reporter;
    QComboBox *m_portBox;
    QComboBox *m_baudBox;
    QComboBox *m_parityBox;
    QPushButton *m_openButton;
    QTimer *m_scanTimer;
    QString m_portName;
};

} // namespace ui
