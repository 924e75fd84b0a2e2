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
class QMessageBox;
class QWidget;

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

/// The text of --version: "portolan 1.123" and a line end.
QString versionText();

/// The two streams the command line's answers go to.
enum class StartStream { Out, Err };

/// Writes `text` for the user who started the program to its standard output or error, and
/// says whether it got there. On Linux it always does. On Windows the program is a windowed
/// one, started without a console: a stream that was redirected (to a file, a pipe) is written
/// as it is; otherwise the program joins the console of the program that started it (cmd,
/// PowerShell) when there is one. Started from Explorer or a shortcut there is neither, and it
/// returns false: the caller shows the text in a box (startTextBox).
bool writeForUser(const QString &text, StartStream stream);
/// The same for text already in the system's 8-bit encoding, written byte for byte (a file
/// name as the system gave it).
bool writeForUser(const QByteArray &bytes, StartStream stream);

/// A box for a text of the command line (the usage, the version, what was not understood),
/// titled `title`, with one OK button: the text in a fixed-width font and its lines not wrapped,
/// so that the option columns of the usage line up. Not shown yet; deleted when closed.
QMessageBox *startTextBox(const QString &title, const QString &text, QWidget *parent);

/// Does what the command line asks of the shown window: tells the arguments that were not
/// understood, with the usage (writeForUser on stderr; where that cannot reach the user, in a
/// box over the window, which does not hold it up), then loads the command file.
void applyStartOptions(Dialog &window, const StartOptions &options);
