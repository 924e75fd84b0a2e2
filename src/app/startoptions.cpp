#include "app/startoptions.h"

#include "app/dialog.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QFont>
#include <QFontDatabase>
#include <QFontInfo>
#include <QMessageBox>
#include <cstdio>

#ifdef Q_OS_WIN
#include <windows.h>
#endif

namespace {

bool isOneOf(const QString &arg, const char *a, const char *b)
{
    return arg == QLatin1String(a) || arg == QLatin1String(b);
}

const QLatin1String kCapture("--capture");
const QLatin1String kCaptureIs("--capture=");

} // namespace

QVector<StartArgument> startArguments(int argc, char **argv)
{
    QVector<StartArgument> args;
    for (int i = 1; i < argc; ++i) {
        const QByteArray local(argv[i]);
        args.append({QFile::decodeName(local), local});
    }
#ifdef Q_OS_WIN
    // argv is in the ANSI code page, which may not hold a name; the toolkit keeps the
    // wide-character arguments, without its own options, as argv is.
    if (QCoreApplication::instance()) {
        const QStringList wide = QCoreApplication::arguments();
        if (wide.size() == argc) {
            for (int i = 1; i < argc; ++i)
                args[i - 1] = {wide.at(i), QByteArray()};
        }
    }
#endif
    return args;
}

StartOptions parseStartArguments(const QVector<StartArgument> &args)
{
    StartOptions options;
    for (const StartArgument &arg : args) {
        if (isOneOf(arg.text, "--help", "-h")) {
            options.action = StartOptions::Action::ShowHelp;
            return options;
        }
        if (isOneOf(arg.text, "--version", "-v")) {
            options.action = StartOptions::Action::ShowVersion;
            return options;
        }
    }
    bool optionsEnded = false;
    for (int i = 0; i < args.size(); ++i) {
        const StartArgument &arg = args.at(i);
        const QString &text = arg.text;
        if (!optionsEnded && text == kCapture) {
            if (i + 1 == args.size()) {
                options.fatal = QStringLiteral("--capture needs a file name");
                return options;
            }
            options.capture = args.at(++i);
        } else if (!optionsEnded && text.startsWith(kCaptureIs)) {
            options.capture = {text.mid(kCaptureIs.size()), arg.local.mid(kCaptureIs.size())};
            if (options.capture.text.isEmpty()) {
                options.fatal = QStringLiteral("--capture needs a file name");
                return options;
            }
        } else if (!optionsEnded && text == QLatin1String("--")) {
            optionsEnded = true;
        } else if (!optionsEnded && text.size() > 1 && text.startsWith(QLatin1Char('-'))) {
            options.problems << QStringLiteral("unknown option: %1").arg(text);
        } else if (options.commandFile.isEmpty()) {
            options.commandFile = text;
        } else {
            options.problems
                << QStringLiteral("one command file at a time: %1 is not loaded").arg(text);
        }
    }
    return options;
}

QString usageText()
{
    return QStringLiteral(
        "Usage: portolan [options] [COMMAND-FILE]\n"
        "A serial-port console: send framed commands to a device and log every frame.\n"
        "\n"
        "  COMMAND-FILE    Load this command table at start, as \"Load Command\" does.\n"
        "\n"
        "Options:\n"
        "  --capture FILE  Append every logged row to FILE as it is logged: an ISO time stamp,\n"
        "                  then the line that Save Message writes. Written at least every 100 "
        "ms.\n"
        "                  A FIFO or a pipe is never waited for: one that no program reads is\n"
        "                  refused, and a reader more than 64 MB behind stops the capture.\n"
        "  -h, --help      Show this help and exit.\n"
        "  -v, --version   Show the version and exit.\n");
}

QString versionText()
{
    return QStringLiteral("portolan %1\n").arg(QLatin1String(PORTOLAN_VERSION));
}

namespace {

#ifdef Q_OS_WIN
/// A standard handle that leads somewhere: a file or pipe it was redirected to, or a console.
/// A windowed program started from a console without redirection has none.
HANDLE standardHandle(StartStream stream)
{
    const HANDLE handle =
        GetStdHandle(stream == StartStream::Out ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE);
    if (handle == nullptr || handle == INVALID_HANDLE_VALUE ||
        GetFileType(handle) == FILE_TYPE_UNKNOWN)
        return nullptr;
    return handle;
}

/// The console of the program that started this one (cmd, PowerShell), joined once; nullptr
/// when that program has none (Explorer, a shortcut). A process may already be joined to it
/// (Wine joins a child to its parent's console), which AttachConsole reports as access denied.
/// The console is written through its own handle, CONOUT$: the C library's stdout of a windowed
/// program is tied to no file, and not every C library lets freopen tie it to one.
HANDLE parentConsole()
{
    static const HANDLE console = []() -> HANDLE {
        if (!AttachConsole(ATTACH_PARENT_PROCESS) && GetLastError() != ERROR_ACCESS_DENIED)
            return nullptr;
        const HANDLE handle =
            CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE,
                        FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
        return handle == INVALID_HANDLE_VALUE ? nullptr : handle;
    }();
    return console;
}

bool writeTo(HANDLE handle, const QByteArray &bytes)
{
    DWORD mode = 0;
    if (GetConsoleMode(handle, &mode)) {
        // A console takes the characters themselves, whatever its code page.
        const QString text = QString::fromLocal8Bit(bytes);
        DWORD written = 0;
        return WriteConsoleW(handle, text.utf16(), DWORD(text.size()), &written, nullptr) != 0;
    }
    // A file or a pipe gets the lines as the C library's text mode writes them: CR LF.
    QByteArray lines = bytes;
    lines.replace("\n", "\r\n");
    const char *data = lines.constData();
    int left = lines.size();
    while (left > 0) {
        DWORD written = 0;
        if (!WriteFile(handle, data, DWORD(left), &written, nullptr) || written == 0)
            return false;
        data += written;
        left -= int(written);
    }
    return true;
}
#endif

/// The system's fixed-width font. Where the system names one it does not have (a Windows
/// without Courier New, a screen without a desktop), a fixed-width family that is installed:
/// any of them lines the columns up.
QFont fixedWidthFont()
{
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    if (QFontInfo(font).fixedPitch())
        return font;
    const QFontDatabase fonts;
    const QStringList families = fonts.families();
    // The common ones first, then whatever else there is.
    QStringList candidates;
    for (const char *family :
         {"Consolas", "Courier New", "Lucida Console", "DejaVu Sans Mono", "Liberation Mono"}) {
        if (families.contains(QLatin1String(family)))
            candidates << QLatin1String(family);
    }
    candidates += families;
    for (const QString &family : qAsConst(candidates)) {
        // "@" names the vertical variant of a font on Windows.
        if (!family.startsWith(QLatin1Char('@')) && fonts.isFixedPitch(family)) {
            font.setFamily(family);
            break;
        }
    }
    return font;
}

} // namespace

bool writeForUser(const QByteArray &bytes, StartStream stream)
{
#ifdef Q_OS_WIN
    HANDLE handle = standardHandle(stream);
    if (!handle)
        handle = parentConsole();
    return handle && writeTo(handle, bytes);
#else
    FILE *file = stream == StartStream::Out ? stdout : stderr;
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), file);
    std::fflush(file);
    return true;
#endif
}

bool writeForUser(const QString &text, StartStream stream)
{
    return writeForUser(text.toLocal8Bit(), stream);
}

QMessageBox *startTextBox(const QString &title, const QString &text, QWidget *parent)
{
    const QFont fixed = fixedWidthFont();
    // Preformatted rich text, whose lines are never wrapped (a plain-text box wraps every line
    // wider than 500 pixels).
    auto *box = new QMessageBox(
        QMessageBox::Information, title,
        QStringLiteral("<pre style=\"margin: 0; font-family: '%1'\">%2</pre>")
            .arg(QFontInfo(fixed).family().toHtmlEscaped(), text.trimmed().toHtmlEscaped()),
        QMessageBox::Ok, parent);
    box->setTextFormat(Qt::RichText);
    box->setTextInteractionFlags(Qt::TextSelectableByMouse);
    box->setAttribute(Qt::WA_DeleteOnClose);
    return box;
}

void applyStartOptions(Dialog &window, const StartOptions &options)
{
    if (!options.problems.isEmpty()) {
        QString text;
        for (const QString &problem : options.problems)
            text += QStringLiteral("portolan: %1\n").arg(problem);
        text += usageText();
        // Where no console takes it (Windows), in a box over the window, modal to it, that does
        // not hold up the command file's load.
        if (!writeForUser(text, StartStream::Err))
            startTextBox(QStringLiteral("Message"), text, &window)->open();
    }
    // Absolute, as the file dialog gives it: the next file dialog starts beside it.
    if (!options.commandFile.isEmpty())
        window.loadCommandFile(QFileInfo(options.commandFile).absoluteFilePath());
}
