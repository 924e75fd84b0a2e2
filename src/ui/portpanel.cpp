#include "ui/portpanel.h"

#include "serial/baudrates.h"
#include "serial/openfailure.h"
#include "serial/platform/devicewatch.h"
#include "serial/platform/portlist.h"
#include "serial/seriallink.h"
#include "serial/virtualports.h"
#include "ui/reporter.h"
#include "ui/widgets.h"

#include <QComboBox>
#include <QDebug>
#include <QLoggingCategory>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

Q_LOGGING_CATEGORY(lcSerial, "portolan.serial")

namespace ui {

namespace {

/// How long after a device change the port box is refreshed, so a burst of notices gives one
/// refresh.
constexpr int kRefreshDelayMs = 500;
/// The first port list comes this long after start.
constexpr int kFirstScanMs = 1000;

} // namespace

PortPanel::PortPanel(QWidget *window, serial::SerialLink &link, std::unique_ptr<PortList> portList,
                     std::unique_ptr<DeviceWatch> deviceWatch, Reporter &reporter)
    : QObject(window), m_link(link), m_portList(std::move(portList)),
      m_deviceWatch(std::move(deviceWatch)), m_reporter(reporter),
      m_portBox(widget<QComboBox>(window, "comboBox_Comm")),
      m_baudBox(widget<QComboBox>(window, "comboBox_Baudrate")),
      m_parityBox(widget<QComboBox>(window, "comboBox_Parity")),
      m_openButton(widget<QPushButton>(window, "pushButton_OpenCom")),
      m_scanTimer(new QTimer(this)), m_portName(QLatin1String("")) // empty, not null
{
    // The form gives the baud-rate box no items.
    for (const qint32 rate : serial::kBaudRates)
        m_baudBox->addItem(QString::number(rate));
    m_baudBox->setCurrentIndex(serial::baudRateIndex(serial::kDefaultBaudRate));
    m_parityBox->clear();
    m_parityBox->addItems({"None", "Even", "Odd"});
    m_parityBox->setCurrentIndex(0);

    // Where ports are device paths, any path (a socat pty, a device the list does not know) can
    // be typed and opened; what is typed is not added to the list, which shows what the system
    // has. Where the list names every port there is (COM names), the box is a plain list.
    m_portBox->setEditable(!m_portList || m_portList->takesTypedNames());
    m_portBox->setInsertPolicy(QComboBox::NoInsert);

    connect(m_openButton, &QPushButton::clicked, this, &PortPanel::toggle);
    if (m_deviceWatch) {
        connect(m_deviceWatch.get(), &DeviceWatch::portArrived, this, &PortPanel::portArrived);
        connect(m_deviceWatch.get(), &DeviceWatch::portRemoved, this, &PortPanel::portRemoved);
    }
    connect(&m_link, &serial::SerialLink::portLost, this, &PortPanel::onPortLost);
    connect(m_scanTimer, &QTimer::timeout, this, [this] {
        m_scanTimer->stop();
        refreshPortList();
    });
    m_scanTimer->start(kFirstScanMs);
}

PortPanel::~PortPanel() = default;

bool PortPanel::isOpen() const
{
    return m_link.isOpen();
}

QString PortPanel::listedName(int index) const
{
    // Reads from the list's last scan (refreshPortList takes it).
    if (!m_portList || !m_portList->readable())
        return QStringLiteral("Cannot open regedit!");
    return m_portList->name(index).value_or(QStringLiteral(" "));
}

void PortPanel::refreshPortList()
{
    const int count = m_portList ? m_portList->scan() : 0;
    QStringList names;
    for (int i = 0; i < count; ++i)
        names << listedName(i);

    m_portBox->clear();
    m_portBox->addItems(names);
    if (m_portName.isEmpty())
        return;
    bool found = false;
    // The walk does not stop at the first match: the last equal entry ends up current.
    for (int i = 0; i < m_portBox->count(); ++i) {
        if (m_portBox->itemText(i) == m_portName) {
            m_portBox->setCurrentIndex(i);
            found = true;
        }
    }
    // A typed path that the list does not hold stays shown while its port is open, so the
    // disabled box names the port in use.
    if (!found && m_link.isOpen())
        m_portBox->setEditText(m_portName);
}

void PortPanel::toggle()
{
    if (!m_link.isOpen()) {
        openPort();
    } else {
        m_link.port()->clear(QSerialPort::AllDirections);
        closePort();
    }
}

void PortPanel::openPort()
{
    const qint32 rate = serial::baudRateAt(m_baudBox->currentIndex());
    m_portName = m_portBox->currentText();
    const QSerialPort::Parity parities[] = {QSerialPort::NoParity, QSerialPort::EvenParity,
                                            QSerialPort::OddParity};
    const int parityIndex = m_parityBox->currentIndex();
    const QSerialPort::Parity parity =
        parityIndex >= 1 && parityIndex <= 2 ? parities[parityIndex] : QSerialPort::NoParity;

    const QString location = serial::portSystemLocation(m_portName);
    const serial::OpenResult opened = m_link.open({location, rate, parity});
    if (!opened) {
        qCInfo(lcSerial) << "cannot open" << m_portName << m_link.port()->errorString();
        // "Open fail" stays the box's text; the reason goes under it.
        QMessageBox box(QMessageBox::Information, QStringLiteral("Title"),
                        QStringLiteral("Open fail"), QMessageBox::Ok);
        box.setInformativeText(opened.reason);
        box.exec();
        return;
    }
    qDebug("open comn");
    m_openButton->setText(QStringLiteral("Close Com Port"));
    setBoxesEnabled(false);
}

void PortPanel::closePort()
{
    if (!m_link.isOpen())
        return;
    m_link.close();
    m_openButton->setText(QStringLiteral("Open Com Port"));
    setBoxesEnabled(true);
}

void PortPanel::setBoxesEnabled(bool enabled)
{
    m_portBox->setEnabled(enabled);
    m_parityBox->setEnabled(enabled);
    m_baudBox->setEnabled(enabled);
}

void PortPanel::portArrived(const QString &)
{
    m_scanTimer->start(kRefreshDelayMs);
}

void PortPanel::portRemoved(const QString &name)
{
    if (name == m_portName && m_link.isOpen()) {
        // Bytes still queued for a device that is gone never leave: the user is told, whether
        // the removal or the port's own hang-up is noticed first.
        losePort(m_link.bytesWaiting(), QStringLiteral("the device was removed"));
    } else if (name == m_portName) {
        emit portGoing();
    }
    m_scanTimer->start(kRefreshDelayMs);
}

void PortPanel::onPortLost(qint64 unsent, const QString &reason)
{
    // A hang-up or a pulled adapter is the removal of the port in use.
    if (m_link.isOpen())
        losePort(unsent, reason);
    m_scanTimer->start(kRefreshDelayMs);
}

void PortPanel::losePort(qint64 unsent, const QString &reason)
{
    emit portGoing();
    closePort();
    if (unsent > 0)
        m_reporter.showMessage(
            QStringLiteral("Send failed: the Com Port stopped working and was closed; "
                           "%1 bytes never left (%2).")
                .arg(unsent)
                .arg(reason));
}

} // namespace ui
