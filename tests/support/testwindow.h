#pragma once

// The window for tests: with a fixed port list (no system devices, so runs do not depend on the
// machine) and a plain device watch that tests may drive, plus small helpers to read cells and
// logged rows and to answer the file-name choosers.

#include "app/dialog.h"
#include "files/messagelogmodel.h"
#include "forms/ui_dialog.h"
#include "serial/platform/devicewatch.h"
#include "serial/platform/portlist.h"
#include "support/testfiles.h"

#include <QList>
#include <QStringList>
#include <QTableView>
#include <QTableWidget>
#include <memory>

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

private:
    TestDialog(std::unique_ptr<PortList> ports, DeviceWatch *watch)
        : Dialog(std::move(ports), std::unique_ptr<DeviceWatch>(watch)), m_notices(watch)
    {}

    DeviceWatch *m_notices;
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
    QAbstractItemModel *model = w.ui->tableWidget_Message->model();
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
    for (int row = 0; row < w.nextMessageRow; ++row) {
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
