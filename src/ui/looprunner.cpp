/*
 * Starts and stops the engine's command loop from the window's button. toggle either stops the
 * running loop or calls start, which checks the link, collects the checked commands and hands them
 * to the engine with the frame and timing values. The engine alone knows whether a loop runs: the
 * button's text and the locked controls follow its runningChanged signal, so a start refused here
 * leaves them as they were.
 */
#include "ui/looprunner.h"

#include "ui/replywatch.h"

#include "send/engine.h"
#include "send/sendplan.h"
#include "ui/commandtable.h"
#include "ui/framesettings.h"
#include "ui/reporter.h"
#include "ui/sender.h"
#include "ui/widgets.h"

#include <QCheckBox>
#include <QIntValidator>
#include <QLineEdit>
#include <QPushButton>
#include <QScopedValueRollback>
#include <algorithm>

namespace ui {

LoopRunner::LoopRunner(QWidget *window, sending::Engine &engine, CommandTable &table,
                       FrameSettings &frame, Sender &sender, Reporter &reporter)
    : QObject(window), m_engine(engine), m_table(table), m_frame(frame), m_sender(sender),
      m_reporter(reporter), m_button(widget<QPushButton>(window, "pushButton_Start_Loop")),
      m_interval(widget<QLineEdit>(window, "lineEdit_StepValue")),
      m_cycleTime(widget<QLineEdit>(window, "lineEdit_CycleTime"))
{
    // One validator shared by the two timing fields.
    auto *validator = new QIntValidator(0, 10000, this);
    m_interval->setValidator(validator);
    m_cycleTime->setValidator(validator);
    for (const char *name : {"pushButton_LoadCommand", "pushButton_SaveCommand",
                             "pushButton_OpenCom", "pushButton_SaveMessage"})
        m_lockedControls << widget<QPushButton>(window, name);
    // The Start Loop button is left out of the list, as it must stay usable to stop the loop.
    m_lockedControls << widget<QCheckBox>(window, "checkBox_CRC_EN")
                     << widget<QPushButton>(window, "pushButton_SendAll") << m_interval
                     << m_cycleTime << widget<QLineEdit>(window, "lineEdit_SBytes");

    connect(m_button, &QPushButton::clicked, this, &LoopRunner::toggle);
    connect(&m_engine, &sending::Engine::runningChanged, this, &LoopRunner::onRunningChanged);
    // A pass's errors go to the loop's box while it is inside its slot.
    connect(&m_engine, &sending::Engine::passActiveChanged, this,
            [this](bool active) { m_reporter.setPassActive(active); });
}

bool LoopRunner::isRunning() const
{
    return m_engine.running();
}

bool LoopRunner::passActive() const
{
    return m_engine.passActive();
}

void LoopRunner::toggle()
{
    // A start made from inside a start's own message boxes is ignored.
    if (m_starting)
        return;
    if (m_engine.running()) {
        m_commands.clear();
        m_engine.stop();
        return;
    }
    start();
}

void LoopRunner::start()
{
    // Restored on every way out, the early returns included.
    const QScopedValueRollback<bool> starting(m_starting, true);
    m_commands.clear();
    const Reporter::Origin action(m_reporter, true);
    m_frame.beginAction();
    if (!m_engine.linkOpen()) {
        m_reporter.showMessage(QStringLiteral("Please open the Com Port!"));
        return;
    }
    QVector<int> rows;
    for (int row = 0; row < m_table.rowCount(); ++row) {
        if (!m_table.isChecked(row))
            continue;
        const QString text = m_table.commandText(row);
        // m_commands and rows grow together, so rows[i] is the table row of m_commands[i]. If rows
        // 0, 2 and 5 are checked and the text of row 2 is no loop command, rows holds 0 and 5.
        if (sending::isLoopCommand(text)) {
            m_commands << text;
            rows << row;
        }
    }
    if (m_commands.isEmpty()) {
        m_reporter.showMessage(QStringLiteral("Not a Command was selected to send!"));
        return;
    }
    // The click that starts the loop tells a malformed start-bytes text, whatever the mode; the
    // passes send with the values read here (the fields are locked while the loop runs).
    const sending::FrameValues frame = m_sender.frameValues();
    sending::LoopValues loop;
    // An empty field reads as 0, since toInt gives 0 for text that is no number.
    loop.intervalMs = m_interval->text().toInt();
    loop.cycleMs = m_cycleTime->text().toInt();
    QVector<qint64> tags;
    if (ReplyWatch *watch = m_sender.replyWatch()) {
        tags = watch->beginLoop(rows);
        // Tags that are all negative, such as -1, -1, are dropped, and the engine gets an empty
        // list as it does without a reply watch. A mix such as -1, 7 is passed whole, so each tag
        // keeps its position.
        if (std::all_of(tags.cbegin(), tags.cend(), [](qint64 tag) { return tag < 0; }))
            tags.clear();
    }
    m_engine.startLoop(m_commands, frame, loop, true, tags);
}

void LoopRunner::stop()
{
    if (m_engine.running()) {
        m_engine.stop();
    }
}

void LoopRunner::onRunningChanged(bool running)
{
    // The controls and the button are set before the signal is passed on, so its listeners find
    // the window in its new state.
    setControlsEnabled(!running);
    m_button->setText(running ? QStringLiteral("Stop Loop") : QStringLiteral("Start Loop"));
    emit runningChanged(running);
}

void LoopRunner::setControlsEnabled(bool enabled)
{
    for (QWidget *control : qAsConst(m_lockedControls))
        control->setEnabled(enabled);
}

} // namespace ui
