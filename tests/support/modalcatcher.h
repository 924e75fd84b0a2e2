#pragma once

// Answers every modal box that the program opens while the catcher lives, and records what the
// user was told. Message boxes are answered by button (queued answers first, then the default
// answer); file dialogs get the queued file names (an empty name cancels).
//
//   ModalCatcher boxes;                       // answers OK / Yes / the first button
//   boxes.queueAnswer(QMessageBox::No);       // the next box is answered No
//   dialog.showMessage("hi");
//   QCOMPARE(boxes.count(), 1);
//   QCOMPARE(boxes.last().text, QString("hi"));

#include <QList>
#include <QMessageBox>
#include <QObject>
#include <QQueue>
#include <QString>
#include <QStringList>
#include <QTimer>

/// How many message boxes are showing now, modal or not.
int visibleMessageBoxes();

struct CaughtBox
{
    QString title;
    QString text;
    QString informativeText;
    QStringList buttons; ///< button texts, in the box's order ("OK", "&Yes", ...)
    bool hasParent = false;
    QString answeredWith;
};

class ModalCatcher : public QObject
{
    Q_OBJECT
public:
    explicit ModalCatcher(QObject *parent = nullptr);
    ~ModalCatcher() override;

    /// The next message box is answered with `button`.
    void queueAnswer(QMessageBox::StandardButton button);
    /// The next file dialog is answered with `fileName` (empty: cancelled).
    void queueFileName(const QString &fileName);

    int count() const { return m_boxes.size(); }
    const QList<CaughtBox> &boxes() const { return m_boxes; }
    CaughtBox last() const { return m_boxes.isEmpty() ? CaughtBox{} : m_boxes.last(); }
    QStringList texts() const;
    int fileDialogs() const { return m_fileDialogs; }
    void clear()
    {
        m_boxes.clear();
        m_fileDialogs = 0;
    }

private:
    void poll();

    QTimer m_timer;
    QQueue<QMessageBox::StandardButton> m_answers;
    QQueue<QString> m_fileNames;
    QList<CaughtBox> m_boxes;
    int m_fileDialogs = 0;
};
