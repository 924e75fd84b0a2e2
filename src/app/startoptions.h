#pragma once

// What the command line asks of the program at start. Nothing on it keeps the window from
// opening, except a capture asked for that cannot be made: an argument that is not understood
// is reported with the usage, and a file name loads that command table, as "Load Command" does
// (a file manager's "Open with", or a file dropped on the program).

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVector>

class Dialog;

/// One argument of the command line: its text, and where file names are bytes (Unix) the bytes
/// as the system gave them, which name a file exactly even when they are not valid text.
struct StartArgument
{
    QString text;
    QByteArray local;
};

struct StartOptions
{
    enum class Action { OpenWindow, ShowHelp, ShowVersion };
    Action action = Action::OpenWindow;
    /// The file to capture into (--capture FILE); empty text when none.
    StartArgument capture;
    /// The command table to load; empty when none.
    QString commandFile;
    /// Arguments that were not understood, each said in a line ("unknown option: -x"). The
    /// window opens all the same; the usage is shown with them.
    QStringList problems;
    /// Set when the program must stop before its window opens: a --capture without its file.
    QString fatal;
};

/// The arguments after the program's name, as the system gave them. Once the application object
/// exists, the toolkit's own options (-platform, -style, ...) are gone from `argv`; on Windows
/// the texts then come from the wide-character command line.
QVector<StartArgument> startArguments(int argc, char **argv);

/// Reads the arguments after the program's name. --help or --version anywhere answers alone.
/// "--" ends the options: what follows is a file name even when it begins with "-".
StartOptions parseStartArguments(const QVector<StartArgument> &args);

/// The text of --help.
QString usageText();

/// Does what the command line asks of the shown window: tells the arguments that were not
/// understood, with the usage (on stderr; in a box on Windows, where the window has no
/// console), then loads the command file.
void applyStartOptions(Dialog &window, const StartOptions &options);
