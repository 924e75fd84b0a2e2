#include "app/startoptions.h"

#include "app/dialog.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <cstdio>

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

void applyStartOptions(Dialog &window, const StartOptions &options)
{
    if (!options.problems.isEmpty()) {
        QString text;
        for (const QString &problem : options.problems)
            text += QStringLiteral("portolan: %1\n").arg(problem);
        text += usageText();
#ifdef Q_OS_WIN
        window.showMessage(text);
#else
        std::fputs(text.toLocal8Bit().constData(), stderr);
#endif
    }
    // Absolute, as the file dialog gives it: the next file dialog starts beside it.
    if (!options.commandFile.isEmpty())
        window.loadCommandFile(QFileInfo(options.commandFile).absoluteFilePath());
}
