#pragma once

// The window's one channel for errors and notices. The user's own actions (Send One, Send All,
// Start Loop and the like) tell theirs in a modal box titled "Message" with one OK button. An
// error raised by a loop pass goes to a box that does not block the window, so "Stop Loop"
// stays usable: repeats of the error it shows are counted in it, other errors wait, counted
// too, and each gets the box once the one before is closed.

#include <QList>
#include <QObject>
#include <QPair>
#include <QPointer>
#include <QString>

class QMessageBox;
class QWidget;

namespace ui {

class Reporter : public QObject
{
    Q_OBJECT

public:
    explicit Reporter(QWidget *window);

    /// A modal box titled "Message" with one OK button, over the window.
    void showMessage(const QString &text);
    /// An error: in the loop's box when a loop pass raised it outside any action of the user,
    /// else through showMessage.
    void report(const QString &text);

    /// Whether an Origin of the user's own action is the innermost one.
    bool inUserAction() const { return m_userAction; }

    /// Whether a loop pass is inside its slot (told by the loop as its state changes).
    void setPassActive(bool active) { m_passActive = active; }

    /// While one lives, errors are those of the user's own action (`user` true) or of a loop
    /// pass (`user` false), whatever the code it runs inside; the one before comes back after.
    class Origin
    {
    public:
        Origin(Reporter &reporter, bool user)
            : m_reporter(reporter), m_before(reporter.m_userAction)
        {
            reporter.m_userAction = user;
        }
        ~Origin() { m_reporter.m_userAction = m_before; }
        Origin(const Origin &) = delete;
        Origin &operator=(const Origin &) = delete;

    private:
        Reporter &m_reporter;
        bool m_before;
    };

private:
    void showLoopMessage(const QString &text);
    void openLoopMessageBox();
    void onLoopMessageClosed();

    QWidget *m_window;
    bool m_userAction = false;
    bool m_passActive = false;
    QPointer<QMessageBox> m_loopMessageBox;
    /// The loop's errors to show: the first is in the box, the others wait; each with how often
    /// it was raised.
    QList<QPair<QString, int>> m_loopMessages;
};

} // namespace ui
