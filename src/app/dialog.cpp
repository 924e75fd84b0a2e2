#include "app/dialog.h"

#include "app/highdpi.h"

#include "files/filepaths.h"
#include "files/messagecapture.h"
#include "forms/stylesheets.h"
#include "forms/ui_dialog.h"
#include "send/engine.h"
#include "serial/seriallink.h"
#include "ui/commandfiles.h"
#include "ui/commandtable.h"
#include "ui/filedialogs.h"
#include "ui/framesettings.h"
#include "ui/looprunner.h"
#include "ui/messagelogview.h"
#include "ui/portpanel.h"
#include "ui/replywatch.h"
#include "ui/reporter.h"
#include "ui/rowmenu.h"
#include "ui/sender.h"
#ifdef Q_OS_WIN
#include "serial/platform/windowsplatform.h"
#else
#include "serial/platform/linuxplatform.h"
#endif
#include "table/directeditor.h"

#include <QBrush>
#include <QCloseEvent>
#include <QColor>
#include <QCoreApplication>
#include <QFileDialog>
#include <QKeyEvent>
#include <QMessageBox>
#include <QPalette>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>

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
    : QDialog(parent), m_form(std::make_unique<Ui_Dialog>()),
      m_link(std::make_unique<serial::SerialLink>(this)),
      m_engine(std::make_unique<sending::Engine>(*m_link)), m_files(new ui::FileDialogs(this))
{
    registerImages();
    m_form->setupUi(this);
    setWindowFlags(Qt::Dialog | Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint |
                   Qt::WindowCloseButtonHint);
    setWindowTitle(QStringLiteral("Portolan V" PORTOLAN_VERSION));
    styleWindow();

    // An installed program's folder (/usr/bin) is no place for the user's files.
    m_files->lastPath = files::fileDialogStartPath(QCoreApplication::applicationDirPath());
    m_files->chooseSave = [this](const QString &caption, const QString &dir,
                                 const QString &filter) {
        return QFileDialog::getSaveFileName(this, caption, dir, filter);
    };
    m_files->chooseOpen = [this](const QString &caption, const QString &dir,
                                 const QString &filter) {
        return QFileDialog::getOpenFileName(this, caption, dir, filter);
    };

    m_reporter = new ui::Reporter(this);
    m_frame = new ui::FrameSettings(this, *m_reporter);
    m_table = new ui::CommandTable(this);
    m_log = new ui::MessageLogView(this, *m_files, *m_reporter);
    m_rowMenu = new ui::RowMenu(this, *m_table, *m_reporter);
    m_port =
        new ui::PortPanel(this, *m_link, std::move(portList), std::move(deviceWatch), *m_reporter);
    m_sender = new ui::Sender(this, *m_engine, *m_table, *m_frame, *m_reporter);
    m_sender->setReplyWatch(new ui::ReplyWatch(this, *m_engine, *m_table, *m_log));
    m_loop = new ui::LoopRunner(this, *m_engine, *m_table, *m_frame, *m_sender, *m_reporter);
    m_commandFiles = new ui::CommandFiles(this, *m_table, *m_files, *m_reporter);
    connectParts();
}

void Dialog::connectParts()
{
    // Frames on the line, into the log.
    // The link is handed the start bytes whenever their text changes; it never asks for them.
    m_link->setStartBytes(m_frame->currentStartBytes());
    connect(m_frame, &ui::FrameSettings::startBytesChanged, m_link.get(),
            &serial::SerialLink::setStartBytes);
    connect(m_link.get(), &serial::SerialLink::rowsReceived, m_log,
            &ui::MessageLogView::addReceived);
    connect(m_link.get(), &serial::SerialLink::streamingChanged, m_log,
            &ui::MessageLogView::setStreaming);
    // A malformed start-bytes text is told once the receive pass has returned.
    connect(m_link.get(), &serial::SerialLink::rowsReceived, m_frame,
            &ui::FrameSettings::noteReceived);
    connect(m_link.get(), &serial::SerialLink::rowsSent, m_log, &ui::MessageLogView::addSent);
    // Sent rows are logged with the CRC setting of their send action; received rows are judged
    // by "CRC Enable" as it stands when they are logged.
    connect(m_frame, &ui::FrameSettings::crcChanged, m_log, &ui::MessageLogView::setCrcEnabled);
    m_log->setReceiveCrcEnabled(m_frame->crcBoxChecked());
    connect(m_frame, &ui::FrameSettings::receiveCrcChanged, m_log,
            &ui::MessageLogView::setReceiveCrcEnabled);
    // A running loop ends when its port goes away (the engine ends it when a write fails).
    connect(m_port, &ui::PortPanel::portGoing, m_loop, &ui::LoopRunner::stop);
}

void Dialog::styleWindow()
{
    // Window colours.
    fillWindowRole(this, QColor(240, 242, 245));
    keepFrameEdgesWhole({m_form->frame_2, m_form->frame_3, m_form->frame_4, m_form->frame_7}, this);
    fillWindowRole(m_form->frame_4, QColor(240, 242, 245));

    m_form->widget->setStyleSheet("background: #ffffff;border-radius: 4px;");
    // The log's panel only: cascaded onto the log's view, the rounded white background would be
    // drawn again for the view, its viewport and every cell at each repaint.
    m_form->widget_2->setStyleSheet("#widget_2{background: #ffffff;border-radius: 4px;}");

    // A nearly transparent separator line (alpha 1 of 255).
    fillWindowRole(m_form->line, QColor(217, 223, 231, 1));

    // The control panel's look.
    m_form->frame_2->setStyleSheet(forms::styleSheet("panel"));
    m_form->lineEdit_CycleTime->setUnit("ms");
    m_form->lineEdit_StepValue->setUnit("ms");

    // A dialog makes each push button the default once it has focus, so Enter would press
    // "Open Com Port" again right after a click and close the port. Enter presses no button in
    // this window; Space on a focused button still does.
    for (QPushButton *button : m_form->frame_2->findChildren<QPushButton *>())
        button->setAutoDefault(false);
}

void Dialog::setSaveFileChooser(FileNameChooser choose)
{
    m_files->chooseSave = std::move(choose);
}

void Dialog::setOpenFileChooser(FileNameChooser choose)
{
    m_files->chooseOpen = std::move(choose);
}

bool Dialog::startCapture(const QString &fileName, QString *error)
{
    return m_log->startCapture(fileName, error);
}

void Dialog::startCapture(std::unique_ptr<files::MessageCapture> capture)
{
    m_log->startCapture(std::move(capture));
}

void Dialog::loadCommandFile(const QString &fileName)
{
    m_commandFiles->loadFile(fileName);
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
    QWidget *const tables[] = {m_form->tableWidget_Register, m_form->tableWidget_Message};
    QWidget *const frames[] = {m_form->widget, m_form->widget_2, m_form->frame_4};
    const int usualWidth = m_form->tableWidget_Register->minimumWidth();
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
    if (m_form->frame_2->parentWidget() != this)
        return;
    auto *scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("scrollArea_panel"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setWidgetResizable(true);
    // The window's colour shows around the panel, as it does without the scroll area.
    scroll->viewport()->setAutoFillBackground(false);
    scroll->verticalScrollBar()->setStyleSheet(forms::styleSheet("scrollbar"));
    delete m_form->horizontalLayout->replaceWidget(m_form->frame_2, scroll);
    scroll->setWidget(m_form->frame_2);
    // The panel keeps its width; the scroll bar takes room of its own beside it.
    scroll->setFixedWidth(m_form->frame_2->maximumWidth() +
                          scroll->verticalScrollBar()->sizeHint().width());
}

Dialog::~Dialog()
{
    // The link goes before the parts and the form: closing the port must not reach widgets
    // that are gone. The engine, which writes to the link, goes first.
    m_engine.reset();
    m_link->disconnect();
    m_link.reset();
}

void Dialog::showMessage(const QString &text)
{
    m_reporter->showMessage(text);
}

void Dialog::closeEvent(QCloseEvent *event)
{
    if (askQuestion("Do you want to quit?") != QMessageBox::Yes) {
        event->ignore();
        return;
    }
    if (askQuestion("Do you want to save your command?") == QMessageBox::Yes &&
        m_commandFiles->save() == ui::CommandFiles::SaveOutcome::Failed) {
        // The user asked for the table to be kept and it could not be written ("Save the file
        // failed" was shown): stay open rather than lose it. A cancelled file choice still closes.
        event->ignore();
        return;
    }
    // A pass waiting inside a pause would otherwise go on sending from a closed window.
    m_loop->stop();
    // The editor is a window of its own: left open, it would keep the program running.
    m_rowMenu->editor()->hide();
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

#ifdef Q_OS_WIN
bool Dialog::nativeEvent(const QByteArray &eventType, void *message, long *result)
{
    if (const std::optional<PortChange> change = portChangeFromMessage(message)) {
        if (change->kind == PortChange::Kind::Arrived)
            m_port->portArrived(change->name);
        else
            m_port->portRemoved(change->name);
    }
    return QDialog::nativeEvent(eventType, message, result);
}
#endif
