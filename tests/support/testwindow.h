#pragma once

// A window for tests: with a fixed port list (no system devices, so runs do not depend on the
// machine) and a plain device watch that tests may drive, plus small helpers to read cells and
// to answer the file-name choosers.

#include "app/dialog.h"
#include "files/messagelogmodel.h"
#include "forms/ui_dialog.h"
#include "serial/platform/devicewatch.h"
#include "serial/platform/portlist.h"

#include <QFile>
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

/// A window whose port list holds `ports` and whose device watch reports nothing by itself.
inline std::unique_ptr<Dialog> makeTestWindow(QStringList ports = {})
{
    return std::make_unique<Dialog>(std::make_unique<FixedPortList>(std::move(ports)),
                                    std::make_unique<DeviceWatch>());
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

/// The whole content of a file, or "<unreadable>".
inline QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

/// A saved text file's expected content from its lines ended by "\n": Windows ends text lines
/// with CR LF.
inline QByteArray savedText(QByteArray text)
{
#ifdef Q_OS_WIN
    text.replace("\n", "\r\n");
#endif
    return text;
}

/// Writes `bytes` as the whole content of a file.
inline bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}
