/*
 * Fills the command table from a text file and writes it back to one, each on the click of a
 * button in the window. Loading passes the chosen name to readCommandFile() and its rows and
 * remarks on to the table; saving turns the table's rows into lines and hands them to
 * saveTextLines(). Failures and notices go to the user through the reporter, and a cancelled
 * dialog ends either path without a message.
 */
#include "ui/commandfiles.h"

#include "commandrow/commandrow.h"
#include "files/commandfile.h"
#include "files/textsave.h"
#include "ui/commandtable.h"
#include "ui/filedialogs.h"
#include "ui/reporter.h"
#include "ui/widgets.h"

#include <QPushButton>

namespace ui {

CommandFiles::CommandFiles(QWidget *window, CommandTable &table, FileDialogs &files,
                           Reporter &reporter)
    : QObject(window), m_table(table), m_files(files), m_reporter(reporter)
{
    connect(widget<QPushButton>(window, "pushButton_LoadCommand"), &QPushButton::clicked, this,
            &CommandFiles::load);
    // The outcome is dropped here, as save() has already reported a failure.
    connect(widget<QPushButton>(window, "pushButton_SaveCommand"), &QPushButton::clicked, this,
            [this] { save(); });
}

void CommandFiles::load()
{
    const QString fileName = m_files.chooseOpen(tr("Select command txt files"), m_files.lastPath,
                                                QStringLiteral("*.txt"));
    if (!fileName.isEmpty())
        loadFile(fileName);
}

void CommandFiles::loadFile(const QString &fileName)
{
    // Set before reading, so the next dialog gets this path even when the file cannot be read.
    m_files.lastPath = fileName;
    const files::CommandFileLoad load = files::readCommandFile(fileName);
    // On an error the table keeps the rows it had.
    if (!load.error.isEmpty()) {
        m_reporter.showMessage(load.error);
        return;
    }
    m_table.loadRows(load.rows, load.remarks);
    if (!load.notice.isEmpty())
        m_reporter.showMessage(load.notice);
    if (!load.expectationNotice.isEmpty())
        m_reporter.showMessage(load.expectationNotice);
}

CommandFiles::SaveOutcome CommandFiles::save()
{
    const QString fileName = m_files.chooseTextFileToSave();
    if (fileName.isEmpty())
        return SaveOutcome::Cancelled;

    // Read after the dialog: the table is saved as it stands when the file is chosen.
    using namespace commandrow;
    QStringList lines;
    for (int row = 0; row < m_table.rowCount(); ++row) {
        const QString line = files::commandLine(
            m_table.cellText(row, NameColumn), m_table.cellText(row, OrderColumn),
            m_table.cellText(row, AddrColumn), m_table.cellText(row, DataColumn),
            m_table.remarks(row));
        // Rows that make an empty command line are left out, so the file may hold fewer lines than
        // the table has rows.
        if (!files::isEmptyCommandLine(line))
            lines.append(line);
    }
    if (!files::saveTextLines(fileName, lines)) {
        m_reporter.showMessage(QStringLiteral("Save the file failed"));
        return SaveOutcome::Failed;
    }
    return SaveOutcome::Saved;
}

} // namespace ui
