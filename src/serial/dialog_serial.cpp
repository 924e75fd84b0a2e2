// The serial-link members of Dialog: the port box, opening and closing the port, the receive
// slot and the reaction to ports that come and go. The port itself, its writes and the framing
// of what arrives belong to serial::SerialLink; the names of ports come from the platform layer.
#include "app/dialog.h"
#include "files/messagelogmodel.h"
#include "forms/ui_dialog.h"
#include "serial/baudrates.h"
#include "serial/openfailure.h"
#include "serial/platform/devicewatch.h"
#include "serial/platform/portlist.h"
#include "serial/seriallink.h"
#include "serial/virtualports.h"

#include <QComboBox>
#include <QDebug>
#include <QLineEdit>
#include <QLoggingCategory>
#include <QMessageBox>
#include <QPushButton>
#include <QTableWidget>
#include <QTimer>

Q_LOGGING_CATEGORY(lcSerial, "portolan.serial")

namespace {

/// How long after a device change the port box is refreshed, so a burst of notices gives one
/// refresh.
constexpr int kRefreshDelayMs = 500;

} // namespace

void Dialog::setupSerialLink()
{
    // Where ports are device paths, any path (a socat pty, a device the list does not know) can
    // be typed and opened; what is typed is not added to the list, which shows what the system
    // has. Where the list names every port there is (COM names), the box is a plain list.
    const bool typed = !m_portList || m_portList->takesTypedNames();
    ui->comboBox_Comm->setEditable(typed);
    ui->comboBox_Comm->setInsertPolicy(QComboBox::NoInsert);

    if (m_deviceWatch) {
        connect(m_deviceWatch.get(), &DeviceWatch::portArrived, this, &Dialog::onPortArrived);
        connect(m_deviceWatch.get(), &DeviceWatch::portRemoved, this, &Dialog::onPortRemoved);
    }
    // The link is handed the start bytes whenever their text changes, never asks for them.
    connect(ui->lineEdit_SBytes, &QLineEdit::textChanged, this, &Dialog::handStartBytesToLink);
    handStartBytesToLink();
    connect(m_link.get(), &serial::SerialLink::rowsReceived, this, &Dialog::logReceivedRows);
    connect(m_link.get(), &serial::SerialLink::rowsReceived, this,
            &Dialog::tellStartBytesOfReceivedRows);
    connect(m_link.get(), &serial::SerialLink::rowsSent, this,
            [this](const QVector<QByteArray> &rows) {
                for (const QByteArray &row : rows)
                    addMessageRow(int(files::MessageLogModel::Kind::Send), row, true);
            });
    connect(m_link.get(), &serial::SerialLink::portLost, this, &Dialog::onPortLost);
}

// ---- port discovery ----

void Dialog::Timer1_Out_Event()
{
    portScanTimer->stop();
    refreshPortList();
}

QString Dialog::readSerialCommValue(int index)
{
    // Reads from the list's last scan (refreshPortList takes it).
    if (!m_portList || !m_portList->readable())
        return QStringLiteral("Cannot open regedit!");
    return m_portList->name(index).value_or(QStringLiteral(" "));
}

void Dialog::refreshPortList()
{
    const int count = m_portList ? m_portList->scan() : 0;
    QStringList names;
    for (int i = 0; i < count; ++i)
        names << readSerialCommValue(i);

    QComboBox *box = ui->comboBox_Comm;
    box->clear();
    box->addItems(names);
    if (!portName.isEmpty()) {
        bool found = false;
        // The walk does not stop at the first match: the last equal entry ends up current.
        for (int i = 0; i < box->count(); ++i) {
            if (box->itemText(i) == portName) {
                box->setCurrentIndex(i);
                found = true;
            }
        }
        // A typed path that the list does not hold stays shown while its port is open, so the
        // disabled box names the port in use.
        if (!found && serialPort->isOpen())
            box->setEditText(portName);
    }
}

// ---- open and close ----

void Dialog::on_pushButton_OpenCom_clicked()
{
    if (!serialPort->isOpen()) {
        openPort();
    } else {
        serialPort->clear(QSerialPort::AllDirections);
        closePort();
    }
}

void Dialog::openPort()
{
    const qint32 rate = serial::baudRateAt(ui->comboBox_Baudrate->currentIndex());
    portName = ui->comboBox_Comm->currentText();

    QSerialPort::Parity parity = QSerialPort::NoParity;
    if (ui->comboBox_Parity->currentIndex() == 1)
        parity = QSerialPort::EvenParity;
    else if (ui->comboBox_Parity->currentIndex() == 2)
        parity = QSerialPort::OddParity;

    const QString location = serial::portSystemLocation(portName);
    if (!m_link->open({location, rate, parity})) {
        qCInfo(lcSerial) << "cannot open" << portName << serialPort->errorString();
        const QSerialPort::SerialPortError error = serialPort->error();
        const serial::OpenError kind =
            error == QSerialPort::PermissionError       ? serial::OpenError::Permission
            : error == QSerialPort::DeviceNotFoundError ? serial::OpenError::DeviceNotFound
                                                        : serial::OpenError::Other;
        // "Open fail" stays the box's text; the reason goes under it.
        QMessageBox box(QMessageBox::Information, QStringLiteral("Title"),
                        QStringLiteral("Open fail"), QMessageBox::Ok);
        box.setInformativeText(
            serial::openFailureReason(location, kind, serialPort->errorString()));
        box.exec();
        return;
    }

    qDebug("open comn");
    // The link reads every arrival once, however often the port is opened again.
    ui->pushButton_OpenCom->setText(QStringLiteral("Close Com Port"));
    ui->comboBox_Comm->setEnabled(false);
    ui->comboBox_Parity->setEnabled(false);
    ui->comboBox_Baudrate->setEnabled(false);
}

void Dialog::closePort()
{
    if (!serialPort->isOpen())
        return;
    m_link->close();
    ui->pushButton_OpenCom->setText(QStringLiteral("Open Com Port"));
    ui->comboBox_Comm->setEnabled(true);
    ui->comboBox_Parity->setEnabled(true);
    ui->comboBox_Baudrate->setEnabled(true);
}

// ---- device changes ----

void Dialog::onPortArrived(const QString &)
{
    portScanTimer->start(kRefreshDelayMs);
}

void Dialog::onPortRemoved(const QString &name)
{
    if (name == portName) {
        if (loopRunning)
            endLoop();
        closePort();
    }
    portScanTimer->start(kRefreshDelayMs);
}

void Dialog::onPortLost(qint64 unsent, const QString &reason)
{
    // A hang-up or a pulled adapter is the removal of the port in use.
    onPortRemoved(portName);
    if (unsent > 0)
        showMessage(QStringLiteral("Send failed: the Com Port stopped working and was closed; "
                                   "%1 bytes never left (%2).")
                        .arg(unsent)
                        .arg(reason));
}

// ---- receiving ----

void Dialog::serial_receiveData()
{
    // The link gathers arrivals on a timer and frames them; this reads what waits now.
    m_link->receiveNow();
}

void Dialog::logReceivedRows(const QVector<serial::ReceivedRow> &rows)
{
    for (const serial::ReceivedRow &row : rows) {
        if (row.framed) {
            addMessageRow(int(files::MessageLogModel::Kind::Receive), row.bytes, true);
            continue;
        }
        addMessageRow(int(files::MessageLogModel::Kind::Unframed), row.bytes, false);
        qDebug("No ok");
    }
}
