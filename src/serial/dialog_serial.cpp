// The serial-link members of Dialog: the port box, opening and closing the port, the receive
// slot and the reaction to ports that come and go. The framing itself is plain code
// (serial/receiveframer.h); the names of ports come from the platform layer.
#include "app/dialog.h"
#include "codec/hextext.h"
#include "forms/ui_dialog.h"
#include "serial/platform/devicewatch.h"
#include "serial/platform/portlist.h"
#include "serial/virtualports.h"

#include <QComboBox>
#include <QDebug>
#include <QLoggingCategory>
#include <QMessageBox>
#include <QPushButton>
#include <QTableWidget>
#include <QThread>
#include <QTimer>
#include <iterator>

Q_LOGGING_CATEGORY(lcSerial, "portolan.serial")

namespace {

/// The baud rates of the rate box, by index.
const qint32 kBaudRates[] = {9600,   19200,  38400,  57600,  115200,
                             230400, 256000, 460800, 921600, 1382400};

/// How long after a device change the port box is refreshed, so a burst of notices gives one
/// refresh.
constexpr int kRefreshDelayMs = 500;

} // namespace

void Dialog::setupSerialLink()
{
    // Any device path (a socat pty, a device the list does not know) can be typed and opened.
    // What is typed is not added to the list: the list shows what the system has.
    ui->comboBox_Comm->setEditable(true);
    ui->comboBox_Comm->setInsertPolicy(QComboBox::NoInsert);

    if (m_deviceWatch) {
        connect(m_deviceWatch.get(), &DeviceWatch::portArrived, this, &Dialog::onPortArrived);
        connect(m_deviceWatch.get(), &DeviceWatch::portRemoved, this, &Dialog::onPortRemoved);
    }
    connect(serialPort, &QSerialPort::errorOccurred, this, &Dialog::onSerialPortError);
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
    const int rateIndex = ui->comboBox_Baudrate->currentIndex();
    const qint32 rate =
        (rateIndex >= 0 && rateIndex < int(std::size(kBaudRates))) ? kBaudRates[rateIndex] : 115200;
    portName = ui->comboBox_Comm->currentText();

    QSerialPort::Parity parity = QSerialPort::NoParity;
    if (ui->comboBox_Parity->currentIndex() == 1)
        parity = QSerialPort::EvenParity;
    else if (ui->comboBox_Parity->currentIndex() == 2)
        parity = QSerialPort::OddParity;

    serialPort->setBaudRate(rate, QSerialPort::AllDirections);
    serialPort->setDataBits(QSerialPort::Data8);
    serialPort->setFlowControl(QSerialPort::NoFlowControl);
    serialPort->setParity(parity);
    serialPort->setStopBits(QSerialPort::OneStop);
    serialPort->setPortName(serial::portSystemLocation(portName));

    if (!serialPort->open(QIODevice::ReadWrite)) {
        qCInfo(lcSerial) << "cannot open" << portName << serialPort->errorString();
        QMessageBox::information(nullptr, QStringLiteral("Title"), QStringLiteral("Open fail"));
        return;
    }
    m_portFailing = false;
    ++m_portOpenCount;

    qDebug("open comn");
    // Unique, so that opening again does not run the receive path twice per arrival.
    connect(serialPort, &QSerialPort::readyRead, this, &Dialog::serial_receiveData,
            Qt::ConnectionType(Qt::DirectConnection | Qt::UniqueConnection));
    ui->pushButton_OpenCom->setText(QStringLiteral("Close Com Port"));
    ui->comboBox_Comm->setEnabled(false);
    ui->comboBox_Parity->setEnabled(false);
    ui->comboBox_Baudrate->setEnabled(false);
}

void Dialog::closePort()
{
    if (!serialPort->isOpen())
        return;
    // Errors that closing a dead port raises are expected now; they must not queue a close.
    m_portFailing = true;
    serialPort->clear(QSerialPort::AllDirections);
    serialPort->close();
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

void Dialog::onSerialPortError(QSerialPort::SerialPortError error)
{
    if (error == QSerialPort::NoError || error == QSerialPort::TimeoutError)
        return;
    // Once the other end of a pty closes, the port reports a read error on every turn of the
    // event loop (about 200,000 a second), stays open and keeps a core busy until it is
    // closed. Close it once, from the event loop rather than from inside the port's own
    // notification, and treat it as the removal of the port in use.
    if (!serialPort->isOpen() || m_portFailing)
        return;
    m_portFailing = true;
    qCWarning(lcSerial) << "port" << portName << "failed:" << error << serialPort->errorString();
    const quint64 openCount = m_portOpenCount;
    QMetaObject::invokeMethod(
        this,
        [this, openCount] {
            // The user may have closed it and opened another port meanwhile: leave that one.
            if (openCount != m_portOpenCount || !serialPort->isOpen())
                return;
            onPortRemoved(portName);
        },
        Qt::QueuedConnection);
}

// ---- receiving ----

void Dialog::serial_receiveData()
{
    // The pass can open a modal box (a malformed start-bytes text), whose event loop may call
    // this slot again. A nested pass would stack one box per arrival and interleave the
    // buffer; instead it is noted here and run when the current pass is done, in order.
    if (m_receiveRunning) {
        m_receiveAgain = true;
        return;
    }
    m_receiveRunning = true;
    do {
        m_receiveAgain = false;
        receiveOnce();
    } while (m_receiveAgain && serialPort->isOpen());
    m_receiveRunning = false;

    // Bytes that the port took in during a modal box of this slot get no readyRead of their
    // own: read them now rather than when the device next sends something.
    if (serialPort->isOpen() && serialPort->bytesAvailable() >= 2)
        QTimer::singleShot(0, this, &Dialog::serial_receiveData);
}

void Dialog::receiveOnce()
{
    // Read once per pass, so a malformed text shows one box per pass.
    const quint16 startBytes = readStartBytes();
    if (!serialPort->isOpen())
        return;

    // A real 2 ms sleep, then up to 5 ms for more data, so a frame arriving in quick pieces is
    // mostly read in one go. Not an event-loop wait: other slots (a loop pass with its long
    // pauses) would then run inside this one, and the port does not announce new data again
    // until this slot returns, so reception would stall for their whole run.
    QThread::msleep(2);
    serialPort->waitForReadyRead(5);
    if (!serialPort->isOpen())
        return;

    // A single byte stays in the port and is read with later data.
    if (serialPort->bytesAvailable() < 2)
        return;
    const QByteArray bytes = serialPort->readAll();
    logReceivedRows(m_receiveFramer.feed(bytes, startBytes));
}

void Dialog::logReceivedRows(const QVector<serial::ReceivedRow> &rows)
{
    for (const serial::ReceivedRow &row : rows) {
        if (row.framed) {
            addReceiveMessage(row.hexText);
            continue;
        }
        addUnframedReceiveMessage(row.hexText);
        qDebug("No ok");
    }
}

bool Dialog::splitReceivedFrames(const QString &hexText)
{
    const QString pattern = codec::startPattern(readStartBytes());
    const std::optional<QStringList> pieces = serial::splitHexFrames(hexText, pattern);
    if (!pieces)
        return false;
    for (const QString &piece : *pieces)
        addReceiveMessage(piece);
    return true;
}
