#pragma once

// The window for tests: with a fixed port list (no system devices, so runs do not depend on the
// machine) and a plain device watch that tests may drive, its widgets found by their object
// names (as users' scripts find them) and its parts by their class, plus small helpers to read
// cells and logged rows and to answer the file-name choosers.

#include "app/dialog.h"
#include "files/messagelogmodel.h"
#include "forms/unitlineedit.h"
#include "serial/platform/devicewatch.h"
#include "serial/platform/portlist.h"
#include "support/testfiles.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QList>
#include <QPushButton>
#include <QStringList>
#include <QTableView>
#include <QTableWidget>
#include <QtTest>
#include <memory>

/// The widgets of the window that tests work with, found by their object names.
struct WindowWidgets
{
    explicit WindowWidgets(const QWidget &w) : window(w) {}

    template <class T> T *find(const char *name) const
    {
        T *found = window.findChild<T *>(QLatin1String(name));
        if (!found)
            qFatal("The window has no %s named %s", T::staticMetaObject.className(), name);
        return found;
    }

    const QWidget &window;
#define PORTOLAN_WIDGET(Type, name) Type *const name = find<Type>(#name);
    PORTOLAN_WIDGET(QTableWidget, tableWidget_Register)
    PORTOLAN_WIDGET(QTableView, tableWidget_Message)
    PORTOLAN_WIDGET(QComboBox, comboBox_Comm)
    PORTOLAN_WIDGET(QComboBox, comboBox_Baudrate)
    PORTOLAN_WIDGET(QComboBox, comboBox_Parity)
    PORTOLAN_WIDGET(QLineEdit, lineEdit_SBytes)
    PORTOLAN_WIDGET(QCheckBox, checkBox_CRC_EN)
    PORTOLAN_WIDGET(QPushButton, pushButton_OpenCom)
    PORTOLAN_WIDGET(QPushButton, pushButton_LoadCommand)
    PORTOLAN_WIDGET(QPushButton, pushButton_SaveCommand)
    PORTOLAN_WIDGET(QPushButton, pushButton_SendAll)
    PORTOLAN_WIDGET(QPushButton, pushButton_ClearMessage)
    PORTOLAN_WIDGET(QPushButton, pushButton_SaveMessage)
    PORTOLAN_WIDGET(QPushButton, pushButton_Start_Loop)
    PORTOLAN_WIDGET(UnitLineEdit, lineEdit_CycleTime)
    PORTOLAN_WIDGET(UnitLineEdit, lineEdit_StepValue)
    PORTOLAN_WIDGET(QLabel, label_11)
    PORTOLAN_WIDGET(QLabel, label_CycleTime)
    PORTOLAN_WIDGET(QFrame, frame_2)
    PORTOLAN_WIDGET(QFrame, frame_4)
#undef PORTOLAN_WIDGET
};

/// One part of a window (a controller such as ui::Sender), found by its class.
template <class Part> Part &partOf(const QObject &window)
{
    Part *found = window.findChild<Part *>(QString(), Qt::FindDirectChildrenOnly);
    if (!found)
        qFatal("The window has no %s", Part::staticMetaObject.className());
    return *found;
}

/// A port list with fixed names (none by default).
class FixedPortList : public PortList
{
public:
    explicit FixedPortList(QStringList names = {}) : m_names(std::move(names)) {}
    int scan() override { return m_names.size(); }
    bool readable() const override { return true; }
    std::optional<QString> name(int index) const override
    {
        if (index < 0 || index >= m_names.size())
            return std::nullopt;
        return m_names.at(index);
    }

private:
    QStringList m_names;
};

/// The window every test builds: its port list is fixed (`ports`, none by default, or one the
/// test hands in) and its device watch is a plain one that reports nothing by itself, so runs
/// do not depend on the machine's devices. A test sends arrivals and removals through
/// `notices()`. Only the tests of the real device watch and the end-to-end test of the whole
/// program build a plain `Dialog`.
class TestDialog : public Dialog
{
public:
    explicit TestDialog(QStringList ports = {})
        : TestDialog(std::make_unique<FixedPortList>(std::move(ports)))
    {}
    explicit TestDialog(std::unique_ptr<PortList> ports)
        : TestDialog(std::move(ports), new DeviceWatch)
    {}

    /// The window's device watch.
    DeviceWatch &notices() const { return *m_notices; }
    /// One of the window's parts (include its header: "ui/sender.h" for ui::Sender).
    template <class Part> Part &part() const { return partOf<Part>(*this); }

private:
    TestDialog(std::unique_ptr<PortList> ports, DeviceWatch *watch)
        : Dialog(std::move(ports), std::unique_ptr<DeviceWatch>(watch)), m_notices(watch),
          m_widgets(*this), ui(&m_widgets)
    {}

    DeviceWatch *m_notices;
    WindowWidgets m_widgets;

public:
    /// The window's widgets by object name.
    const WindowWidgets *const ui;
};

/// A test window on the heap (see TestDialog).
inline std::unique_ptr<TestDialog> makeTestWindow(QStringList ports = {})
{
    return std::make_unique<TestDialog>(std::move(ports));
}

/// The text of a cell, or `missing` when the cell holds no item.
inline QString cellText(const QTableWidget *table, int row, int column,
                        const QString &missing = QStringLiteral("<none>"))
{
    const QTableWidgetItem *item = table->item(row, column);
    return item ? item->text() : missing;
}

/// The model behind the message log's view. Rows logged in the current event-loop turn are
/// made known to it first (the view learns of them once per turn).
inline QAbstractItemModel *messageLogModel(const Dialog &w)
{
    QAbstractItemModel *model = w.findChild<QTableView *>("tableWidget_Message")->model();
    if (auto *log = qobject_cast<files::MessageLogModel *>(model))
        log->publish();
    return model;
}

/// The six cell texts of a row of the message log, as its view shows them.
inline QStringList loggedCells(const Dialog &w, int row)
{
    const QAbstractItemModel *model = messageLogModel(w);
    QStringList texts;
    for (int column = 0; column < 6; ++column)
        texts << model->index(row, column).data().toString();
    return texts;
}

/// One cell text of a row of the message log.
inline QString loggedCell(const Dialog &w, int row, int column)
{
    return loggedCells(w, row).value(column);
}

/// The rows logged so far, each as its type, a blank and the frame's cells run together:
/// "Receive 5A A5 02 01 02".
inline QStringList loggedRows(const Dialog &w)
{
    QStringList rows;
    const auto *log = qobject_cast<const files::MessageLogModel *>(messageLogModel(w));
    const int count = log ? log->loggedRows() : 0;
    for (int row = 0; row < count; ++row) {
        const QStringList cells = loggedCells(w, row);
        rows << cells.first() + QLatin1Char(' ') + cells.mid(1).join(QString()).simplified();
    }
    return rows;
}

/// The file dialogs as the tests answer them: queued names, and what each call was asked.
struct FileChoices
{
    QStringList names;        ///< answers, in order; an empty name cancels
    QList<QStringList> asked; ///< caption, start path, filter of each call

    Dialog::FileNameChooser chooser()
    {
        return [this](const QString &caption, const QString &dir, const QString &filter) {
            asked.append({caption, dir, filter});
            return names.isEmpty() ? QString() : names.takeFirst();
        };
    }
};
