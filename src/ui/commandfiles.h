#pragma once

// "Load Command" and "Save Command": the command table to and from a text file. A load reads
// and decodes the whole file before the table is touched, so a file that cannot be read leaves
// the table as it was; a save is written whole or not at all.

#include <QObject>
#include <QString>

class QWidget;

namespace ui {

class CommandTable;
class FileDialogs;
class Reporter;

class CommandFiles : public QObject
{
    Q_OBJECT

public:
    /// How a save of the command table ended.
    enum class SaveOutcome { Saved, Cancelled, Failed };

    CommandFiles(QWidget *window, CommandTable &table, FileDialogs &files, Reporter &reporter);

    /// "Load Command": asks for a file and loads it.
    void load();
    /// Loads `fileName` as the command table, as "Load Command" does with the file chosen.
    void loadFile(const QString &fileName);
    /// "Save Command": asks for a file name and writes the table to it; a failed write is told.
    SaveOutcome save();

private:
    CommandTable &m_table;
    FileDialogs &m_files;
    Reporter &m_reporter;
};

} // namespace ui
