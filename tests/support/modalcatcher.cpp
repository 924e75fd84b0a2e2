/*
 * A 10 ms timer looks for the active modal widget and closes it, so code blocked in a dialog's own
 * event loop can go on without a user. This works because that nested loop still delivers timer
 * events. Each tick handles at most one dialog: a message box is recorded and then clicked, a file
 * dialog is counted and then given a name or rejected. Answers queued beforehand are used in
 * order, one per dialog of their kind.
 */
#include "modalcatcher.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLineEdit>

ModalCatcher::ModalCatcher(QObject *parent) : QObject(parent)
{
    // This attribute is application-wide and stays set after the catcher is gone; poll() relies on
    // Qt's own file dialog for its name box.
    QCoreApplication::setAttribute(Qt::AA_DontUseNativeDialogs, true);
    m_timer.setInterval(10);
    connect(&m_timer, &QTimer::timeout, this, &ModalCatcher::poll);
    m_timer.start();
}

ModalCatcher::~ModalCatcher() = default;

void ModalCatcher::queueAnswer(QMessageBox::StandardButton button)
{
    m_answers.enqueue(button);
}

void ModalCatcher::queueFileName(const QString &fileName)
{
    m_fileNames.enqueue(fileName);
}

QStringList ModalCatcher::texts() const
{
    QStringList list;
    for (const CaughtBox &box : m_boxes)
        list << box.text;
    return list;
}

void ModalCatcher::poll()
{
    QWidget *modal = QApplication::activeModalWidget();
    if (!modal)
        return;

    if (auto *box = qobject_cast<QMessageBox *>(modal)) {
        CaughtBox caught;
        caught.title = box->windowTitle();
        caught.text = box->text();
        caught.informativeText = box->informativeText();
        caught.hasParent = box->parentWidget() != nullptr;
        const QList<QAbstractButton *> buttons = box->buttons();
        for (QAbstractButton *b : buttons)
            caught.buttons << b->text();

        QAbstractButton *answer = nullptr;
        // A queued answer is used up even when the box lacks that button: with No queued, a box
        // with only OK gets OK, and the No is gone.
        if (!m_answers.isEmpty())
            answer = box->button(m_answers.dequeue());
        if (!answer)
            answer = box->button(QMessageBox::Ok);
        if (!answer)
            answer = box->button(QMessageBox::Yes);
        if (!answer && !buttons.isEmpty())
            answer = buttons.first();
        caught.answeredWith = answer ? answer->text() : QString();
        // Recorded before the click, so slots that the click runs already find this box in the
        // list.
        m_boxes.append(caught);
        if (answer)
            answer->click();
        else
            box->reject();
        return;
    }

    if (auto *fileDialog = qobject_cast<QFileDialog *>(modal)) {
        ++m_fileDialogs;
        // With nothing queued the name is empty too, so an unexpected file dialog is cancelled
        // rather than left blocking.
        const QString name = m_fileNames.isEmpty() ? QString() : m_fileNames.dequeue();
        if (name.isEmpty()) {
            fileDialog->reject();
            return;
        }
        // A visible dialog ignores selectFile() while its name box has focus: type the name.
        if (auto *edit = fileDialog->findChild<QLineEdit *>("fileNameEdit"))
            edit->setText(name);
        else
            fileDialog->selectFile(name);
        // accept() is protected in QFileDialog, so it is invoked by name.
        QMetaObject::invokeMethod(fileDialog, "accept", Qt::DirectConnection);
        return;
    }
}

int visibleMessageBoxes()
{
    int count = 0;
    // A message box is a window even when it has a parent, so this list includes it.
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        if (qobject_cast<QMessageBox *>(widget) && widget->isVisible())
            ++count;
    }
    return count;
}
