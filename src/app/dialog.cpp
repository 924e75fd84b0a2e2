#include "app/dialog.h"
#include "serial/baudrates.h"
#include "serial/seriallink.h"

#include "files/filepaths.h"
#include "files/messagecapture.h"
#include "files/messagelogmodel.h"
#include "forms/stylesheets.h"
#include "forms/ui_dialog.h"
#ifdef Q_OS_WIN
#include "serial/platform/windowsplatform.h"
#else
#include "serial/platform/linuxplatform.h"
#endif
#include "table/commandrow.h"
#include "table/directeditor.h"

#include <QBrush>
#include <QCloseEvent>
#include <QColor>
#include <QCoreApplication>
#include <QFileDialog>
#include <QIntValidator>
#include <QKeyEvent>
#include <QMessageBox>
#include <QPalette>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>

static void registerImages()
{
    // The images live in a static library; register them before the first style sheet uses them.
    Q_INIT_RESOURCE(images);
}

namespace {

void fillWindowRole(QWidget *widget, const QColor &color)
{
    QPalette palette = widget->palette();
    palette.setBrush(QPalette::All, QPalette::Window, QBrush(color, Qt::SolidPattern));
    widget->setPalette(palette);
}

/// A modal question box without a parent, as the close confirmation asks it.
QMessageBox::StandardButton askQuestion(const QString &text)
{
    QMessageBox box(QMessageBox::Question, "Message", text, QMessageBox::Yes | QMessageBox::No,
                    nullptr, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint);
    return static_cast<QMessageBox::StandardButton>(box.exec());
}

} // namespace

Dialog::Dialog(QWidget *parent) : Dialog(makeSystemPortList(), makeSystemDeviceWatch(), parent) {}

Dialog::Dialog(std::unique_ptr<PortList> portList, std::unique_ptr<DeviceWatch> deviceWatch,
               QWidget *parent)
    : QDialog(parent), m_portList(std::move(portList)), m_deviceWatch(std::move(deviceWatch))
{
    construct();
}

void Dialog::construct()
{
    registerImages();
    // Empty values for the strings and the list.
    portName = QString();
    loopList.clear();
    delayPrefix = QString();
    lastFilePath = QString();
    chooseSaveFileName = [this](const QString &caption, const QString &dir, const QString &filter) {
        return QFileDialog::getSaveFileName(this, caption, dir, filter);
    };
    chooseOpenFileName = [this](const QString &caption, const QString &dir, const QString &filter) {
        return QFileDialog::getOpenFileName(this, caption, dir, filter);
    };

    // The form.
    ui = new Ui_Dialog;
    ui->setupUi(this);

    // Window flags and title.
    setWindowFlags(Qt::Dialog | Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint |
                   Qt::WindowCloseButtonHint);
    setWindowTitle(QStringLiteral("Portolan V" PORTOLAN_VERSION));

    commandTable = ui->tableWidget_Register;
    delayPrefix = commandrow::delayPrefix();
    reusableMessageRows = 15;
    nextMessageRow = 0;
    // An installed program's folder (/usr/bin) is no place for the user's files.
    lastFilePath = files::fileDialogStartPath(QCoreApplication::applicationDirPath());

    // The serial link owns the port, which lives as long as the window.
    m_link = std::make_unique<serial::SerialLink>();
    serialPort = m_link->port();
    portName = QString(""); // empty, not null
    loopRunning = 0;

    styleWindow();

    // The command editor, hidden until asked for.
    m_directEditorOwner = std::make_unique<DirectEditor>();
    directEditor = m_directEditorOwner.get();

    setupCommandTable();
    setupMessageTable();
    setupRowMenu();
    ui->tableWidget_Register->setContextMenuPolicy(Qt::CustomContextMenu);
    setupPanelFields();
    setupTimers();
    setupSerialLink();
}

void Dialog::styleWindow()
{
    // Window colours.
    fillWindowRole(this, QColor(240, 242, 245));
    fillWindowRole(ui->frame_4, QColor(240, 242, 245));

    ui->widget->setStyleSheet("background: #ffffff;border-radius: 4px;");
    // The log's panel only: cascaded onto the log's view, the rounded white background would be
    // drawn again for the view, its viewport and every cell at each repaint.
    ui->widget_2->setStyleSheet("#widget_2{background: #ffffff;border-radius: 4px;}");

    // A nearly transparent separator line (alpha 1 of 255).
    fillWindowRole(ui->line, QColor(217, 223, 231, 1));

    // The control panel's look.
    ui->frame_2->setStyleSheet(forms::styleSheet("panel"));
}

void Dialog::setupPanelFields()
{
    ui->lineEdit_CycleTime->setUnit("ms");
    ui->lineEdit_StepValue->setUnit("ms");

    // One validator shared by the two timing fields.
    m_validator = std::make_unique<QIntValidator>(0, 10000);
    ui->lineEdit_CycleTime->setValidator(m_validator.get());
    ui->lineEdit_StepValue->setValidator(m_validator.get());

    // The form gives the baud-rate box no items.
    for (const qint32 rate : serial::kBaudRates)
        ui->comboBox_Baudrate->addItem(QString::number(rate));
    ui->comboBox_Baudrate->setCurrentIndex(serial::baudRateIndex(serial::kDefaultBaudRate));

    ui->comboBox_Parity->clear();
    ui->comboBox_Parity->addItems({"None", "Even", "Odd"});
    ui->comboBox_Parity->setCurrentIndex(0);

    // A dialog makes each push button the default once it has focus, so Enter would press
    // "Open Com Port" again right after a click and close the port. Enter presses no button in
    // this window; Space on a focused button still does.
    for (QPushButton *button : ui->frame_2->findChildren<QPushButton *>())
        button->setAutoDefault(false);
}

void Dialog::fitInto(const QSize &room)
{
    if (room.isEmpty() || (width() <= room.width() && height() <= room.height()))
        return;
    // The panel's controls stand one below the other at fixed heights; where the window is too
    // short for them, the panel scrolls rather than squeezing them over each other.
    if (layout()->minimumSize().height() > room.height())
        scrollPanel();
    if (room.width() < minimumWidth())
        narrowTables(room.width());
    // Never below what the panel and the tables' frames need: on a screen narrower than that the
    // window keeps that width rather than cut them.
    const QSize fitted = size().boundedTo(room).expandedTo(layout()->minimumSize());
    setMinimumSize(minimumSize().boundedTo(fitted));
    resize(fitted);
}

void Dialog::narrowTables(int windowWidth)
{
    QWidget *const tables[] = {ui->tableWidget_Register, ui->tableWidget_Message};
    QWidget *const frames[] = {ui->widget, ui->widget_2, ui->frame_4};
    const int usualWidth = ui->tableWidget_Register->minimumWidth();
    // Inner widgets first: each frame then takes the least width of what it holds, and the
    // window's layout learns of it.
    for (QWidget *table : tables)
        table->setMinimumWidth(0);
    for (QWidget *frame : frames)
        frame->setMinimumWidth(0);
    // The tables take what the panel and the frames leave, up to their usual least width; their
    // columns then scroll sideways.
    const int others = layout()->minimumSize().width();
    const int tableWidth = qBound(0, windowWidth - others, usualWidth);
    for (QWidget *table : tables)
        table->setMinimumWidth(tableWidth);
    for (QWidget *frame : frames)
        frame->updateGeometry();
}

void Dialog::scrollPanel()
{
    if (ui->frame_2->parentWidget() != this)
        return;
    auto *scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("scrollArea_panel"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setWidgetResizable(true);
    // The window's colour shows around the panel, as it does without the scroll area.
    scroll->viewport()->setAutoFillBackground(false);
    scroll->verticalScrollBar()->setStyleSheet(forms::styleSheet("scrollbar"));
    delete ui->horizontalLayout->replaceWidget(ui->frame_2, scroll);
    scroll->setWidget(ui->frame_2);
    // The panel keeps its width; the scroll bar takes room of its own beside it.
    scroll->setFixedWidth(ui->frame_2->maximumWidth() +
                          scroll->verticalScrollBar()->sizeHint().width());
}

void Dialog::setupTimers()
{
    // The loop timer; started by the loop.
    timer2 = new QTimer(this);
    connect(timer2, &QTimer::timeout, this, &Dialog::Timer2_Out_Event);

    // The first port list comes one second after start.
    portScanTimer = new QTimer(this);
    connect(portScanTimer, &QTimer::timeout, this, &Dialog::Timer1_Out_Event);
    portScanTimer->start(1000);
}

Dialog::~Dialog()
{
    // The link goes before the form: closing the port must not touch widgets that are gone.
    if (m_link)
        m_link->disconnect(this);
    m_link.reset();
    serialPort = nullptr;
    delete ui;
    ui = nullptr;
}

void Dialog::showMessage(const QString &text)
{
    QMessageBox box(QMessageBox::Information, tr("Message"), text, QMessageBox::Ok, this);
    box.exec();
}

void Dialog::closeEvent(QCloseEvent *event)
{
    if (askQuestion("Do you want to quit?") != QMessageBox::Yes) {
        event->ignore();
        return;
    }
    if (askQuestion("Do you want to save your command?") == QMessageBox::Yes &&
        saveCommandFile() == SaveOutcome::Failed) {
        // The user asked for the table to be kept and it could not be written ("Save the file
        // failed" was shown): stay open rather than lose it. A cancelled file choice still closes.
        event->ignore();
        return;
    }
    // A pass waiting inside a pause would otherwise go on sending from a closed window.
    if (loopRunning != 0)
        endLoop();
    // The editor is a window of its own: left open, it would keep the program running.
    directEditor->hide();
    event->accept();
}

void Dialog::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        close();
        return;
    }
    // A dialog clicks its default button on Enter: Enter in "Start Bytes" would open or close
    // the port, or send a row. Enter in a field only ends the typing, and the panel's buttons
    // leave it to the window too (they are not auto-default).
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}
