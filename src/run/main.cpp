// portolan-run: sends the command table of a command file to a device as Portolan's loop does,
// without a window, for scripts and nightly checks. See --help.
//
//   portolan-run --port PORT [options] COMMANDFILE

#include "codec/framecodec.h"
#include "run/commandsource.h"
#include "run/junitreport.h"
#include "run/runner.h"

#include <QCoreApplication>
#include <QFile>
#include <QLoggingCategory>
#include <QTimer>
#include <algorithm>
#include <cstdio>

#ifdef Q_OS_WIN
#include <windows.h>
#else
#include <QSocketNotifier>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>
#endif

namespace {

void tell(const QString &text)
{
    std::fprintf(stderr, "portolan-run: %s\n", text.toLocal8Bit().constData());
}

#ifdef Q_OS_WIN
run::Runner *g_runner = nullptr;

BOOL WINAPI onConsoleEvent(DWORD event)
{
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT && event != CTRL_CLOSE_EVENT)
        return FALSE;
    // Runs on a thread of its own: the runner stops on its own thread, from the event loop.
    QMetaObject::invokeMethod(
        g_runner, [] { g_runner->interrupt(QStringLiteral("stopped by Ctrl+C")); },
        Qt::QueuedConnection);
    return TRUE;
}

void stopOnSignals(run::Runner &runner)
{
    g_runner = &runner;
    SetConsoleCtrlHandler(onConsoleEvent, TRUE);
}
#else
int g_signalPipe[2] = {-1, -1};

void onSignal(int signal)
{
    const char byte = char(signal);
    [[maybe_unused]] const ssize_t n = ::write(g_signalPipe[1], &byte, 1);
}

/// SIGINT and SIGTERM stop the run from the event loop, through a pipe: a signal handler may do
/// next to nothing itself.
void stopOnSignals(run::Runner &runner)
{
    if (pipe2(g_signalPipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    auto *notifier = new QSocketNotifier(g_signalPipe[0], QSocketNotifier::Read, &runner);
    QObject::connect(notifier, &QSocketNotifier::activated, &runner, [&runner] {
        char byte = 0;
        int signal = 0;
        while (::read(g_signalPipe[0], &byte, 1) > 0)
            signal = static_cast<unsigned char>(byte);
        runner.interrupt(signal == SIGINT ? QStringLiteral("stopped by SIGINT")
                                          : QStringLiteral("stopped by SIGTERM"));
    });
    struct sigaction action = {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    for (const int signal : {SIGINT, SIGTERM})
        sigaction(signal, &action, nullptr);
}
#endif

/// The arguments after the program's name as the system gave them: where file names are bytes
/// (Unix), a capture name that is not valid text still names its file.
QList<QByteArray> localArguments(int argc, char **argv)
{
    QList<QByteArray> local;
#ifndef Q_OS_WIN
    for (int i = 1; i < argc; ++i)
        local << QByteArray(argv[i]);
#else
    Q_UNUSED(argc)
    Q_UNUSED(argv)
#endif
    return local;
}

/// The steps of a pass over the file's commands. Every frame is built once, before the first
/// pass: a command that gives none is told now, counted in `unencodable` and left out.
sending::PassSteps stepsOf(const run::CommandSource &source, const run::RunOptions &options,
                           int *unencodable)
{
    sending::PassSteps steps =
        sending::passSteps(source.texts, options.intervalMs, [&](const QString &text) {
            codec::EncodeResult frame =
                codec::encodeCommand(text.toLocal8Bit(), options.startBytes, options.crc);
            if (!frame.ok()) {
                ++*unencodable;
                tell(QStringLiteral("command \"%1\": %2")
                         .arg(text, codec::errorMessage(frame.error)));
            }
            return frame;
        });
    steps.erase(std::remove_if(steps.begin(), steps.end(),
                               [](const sending::RunStep &step) {
                                   return step.kind == sending::RunStep::Kind::Fail;
                               }),
                steps.end());
    return steps;
}

/// stderr holds the summary and real errors. The notes of Portolan's own parts (the link's
/// passing port conditions, its word that a port is gone, which the summary tells anyway) show
/// only with --verbose; their critical messages always do.
void keepStderrQuiet(bool verbose)
{
    QLoggingCategory::setFilterRules(verbose ? QStringLiteral("portolan.*=true")
                                             : QStringLiteral("portolan.*.debug=false\n"
                                                              "portolan.*.info=false\n"
                                                              "portolan.*.warning=false"));
}

/// Answers --help, --version and bad usage; -1 when the run goes on.
int answerEarly(const run::ParsedRun &parsed)
{
    switch (parsed.options.action) {
    case run::RunOptions::Action::ShowHelp:
        std::fputs(run::runUsageText().toLocal8Bit().constData(), stdout);
        return 0;
    case run::RunOptions::Action::ShowVersion:
        std::printf("portolan-run %s\n", PORTOLAN_VERSION);
        return 0;
    case run::RunOptions::Action::Run:
        break;
    }
    if (parsed.error.isEmpty())
        return -1;
    tell(parsed.error);
    std::fputs(run::runUsageText().toLocal8Bit().constData(), stderr);
    return 2;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
#ifndef Q_OS_WIN
    // A reader of the printed rows that goes away (`| head`) must not end the run: the printing
    // stops and the rows it missed are counted.
    std::signal(SIGPIPE, SIG_IGN);
#endif
    const run::ParsedRun parsed =
        run::parseRunArguments(QCoreApplication::arguments().mid(1), localArguments(argc, argv));
    if (const int status = answerEarly(parsed); status >= 0)
        return status;
    const run::RunOptions &options = parsed.options;
    keepStderrQuiet(options.verbose);

    const run::CommandSource source = run::readCommandSource(options.commandFile);
    if (!source.error.isEmpty()) {
        tell(QStringLiteral("%1: %2").arg(options.commandFile, source.error));
        return 2;
    }
    if (!source.notice.isEmpty())
        tell(QStringLiteral("%1: %2").arg(options.commandFile, source.notice));
    // A check that does not read would let a run pass that tests nothing: it is refused.
    if (!source.badExpectations.isEmpty()) {
        for (const QString &problem : source.badExpectations)
            tell(QStringLiteral("%1: expected reply on %2").arg(options.commandFile, problem));
        return 2;
    }
    int unencodable = 0;
    const sending::PassSteps steps = stepsOf(source, options, &unencodable);
    if (sending::commandsOf(steps) == 0) {
        tell(QStringLiteral("%1: no command to send").arg(options.commandFile));
        return 2;
    }

    if (!options.junit.isEmpty()) {
        const QString problem = run::junitTargetProblem(options.junit);
        if (!problem.isEmpty()) {
            tell(QStringLiteral("cannot write the JUnit report to %1: %2")
                     .arg(options.junit, problem));
            return 2;
        }
    }
    run::Runner runner(options, source, steps, unencodable);
    QString error;
    if (!runner.openCapture(&error)) {
        tell(QStringLiteral("cannot capture to %1: %2").arg(options.capture, error));
        return 2;
    }
    if (!runner.openPort(&error)) {
        tell(QStringLiteral("cannot open %1: %2").arg(options.port.location, error));
        return 3;
    }
    stopOnSignals(runner);
    QObject::connect(&runner, &run::Runner::finished, &app,
                     [](int exitCode) { QCoreApplication::exit(exitCode); });
    QTimer::singleShot(0, &runner, &run::Runner::start);
    return QCoreApplication::exec();
}
