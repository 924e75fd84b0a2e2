#include "ui/reporter.h"

#include <QMessageBox>

namespace ui {

Reporter::Reporter(QWidget *window) : QObject(window), m_window(window) {}

void Reporter::showMessage(const QString &text)
{
    QMessageBox box(QMessageBox::Information, tr("Message"), text, QMessageBox::Ok, m_window);
    box.exec();
}

void Reporter::report(const QString &text)
{
    // The user's own action tells its errors whatever the loop is doing; only a pass's own
    // errors go to the loop's box.
    if (!m_userAction && m_passActive)
        showLoopMessage(text);
    else
        showMessage(text);
}

void Reporter::showLoopMessage(const QString &text)
{
    // A pass that fails every time must not stack boxes, nor hide an error it has not shown.
    for (QPair<QString, int> &message : m_loopMessages) {
        if (message.first == text) {
            ++message.second;
            if (&message == &m_loopMessages.first() && m_loopMessageBox)
                m_loopMessageBox->setInformativeText(
                    QStringLiteral("Seen %1 times.").arg(message.second));
            return;
        }
    }
    m_loopMessages.append({text, 1});
    if (!m_loopMessageBox)
        openLoopMessageBox();
}

void Reporter::openLoopMessageBox()
{
    if (m_loopMessages.isEmpty())
        return;
    const QPair<QString, int> &message = m_loopMessages.first();
    auto *box = new QMessageBox(QMessageBox::Information, tr("Message"), message.first,
                                QMessageBox::Ok, m_window);
    if (message.second > 1)
        box->setInformativeText(QStringLiteral("Seen %1 times.").arg(message.second));
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setModal(false);
    connect(box, &QMessageBox::finished, this, &Reporter::onLoopMessageClosed);
    m_loopMessageBox = box;
    box->show();
}

void Reporter::onLoopMessageClosed()
{
    // The box is deleted once it has closed; the next error waiting gets a box of its own.
    m_loopMessageBox = nullptr;
    if (!m_loopMessages.isEmpty())
        m_loopMessages.removeFirst();
    openLoopMessageBox();
}

} // namespace ui
