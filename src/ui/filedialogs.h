#pragma once

// The file dialogs of the window, shared by the command files and the message log: they start
// where the last file was chosen. Tests replace the choosers with answers of their own.

#include "files/filepaths.h"

#include <QObject>
#include <QString>
#include <functional>

namespace ui {

class FileDialogs : public QObject
{
    Q_OBJECT

public:
    /// (caption, start path, filter) -> the chosen name, empty when cancelled.
    using Chooser =
        std::function<QString(const QString &caption, const QString &dir, const QString &filter)>;

    using QObject::QObject;

    Chooser chooseSave;
    Chooser chooseOpen;
    /// Where the next dialog starts: the last file chosen (saved, loaded or logged to).
    QString lastPath;

    /// Asks for the name of a text file to save, with the caption and filter both saves share;
    /// a name typed without a suffix gets ".txt", as the filter implies. A chosen name becomes
    /// where the next dialog starts. Empty when cancelled.
    QString chooseTextFileToSave()
    {
        QString name = files::withTextSuffix(
            chooseSave(tr("Save command txt files"), lastPath, tr("file(*.txt)")));
        if (!name.isEmpty())
            lastPath = name;
        return name;
    }
};

} // namespace ui
