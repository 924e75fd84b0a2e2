// Portolan: a serial-port console for bringing up embedded devices.
//
//   portolan [--capture FILE] [--help] [--version]

#include "app/dialog.h"
#include "app/highdpi.h"

#include <QApplication>
#include <QByteArray>
#include <cstdio>
#include <cstring>

namespace {

const char kUsage[] =
    "Usage: portolan [options]\n"
    "A serial-port console: send framed commands to a device and log every frame.\n"
    "\n"
    "Options:\n"
    "  --capture FILE  Append every logged row to FILE as it is logged: an ISO time stamp,\n"
    "                  then the line that Save Message writes. Written at least every 100 ms.\n"
    "  -h, --help      Show this help and exit.\n"
    "  -v, --version   Show the version and exit.\n";

} // namespace

int main(int argc, char *argv[])
{
    // Help and version need no display, so they are answered before the window system starts.
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--help") || !std::strcmp(argv[i], "-h")) {
            std::fputs(kUsage, stdout);
            return 0;
        }
        if (!std::strcmp(argv[i], "--version") || !std::strcmp(argv[i], "-v")) {
            std::printf("portolan %s\n", PORTOLAN_VERSION);
            return 0;
        }
    }

    enableHighDpiScaling();
    QApplication app(argc, argv); // takes the toolkit's own options (-platform, -style, ...)
    QString captureFile;
    const QStringList args = app.arguments();
    for (int i = 1; i < args.size(); ++i) {
        const QString &arg = args.at(i);
        if (arg == QLatin1String("--capture") && i + 1 < args.size()) {
            captureFile = args.at(++i);
        } else if (arg.startsWith(QLatin1String("--capture="))) {
            captureFile = arg.mid(int(std::strlen("--capture=")));
        } else {
            std::fprintf(stderr, "portolan: %s: %s\n%s",
                         arg == QLatin1String("--capture") ? "option needs a file name"
                                                           : "unknown option",
                         qPrintable(arg), kUsage);
            return 2;
        }
        if (captureFile.isEmpty()) {
            std::fprintf(stderr, "portolan: --capture needs a file name\n");
            return 2;
        }
    }

    Dialog window;
    if (!captureFile.isEmpty()) {
        QString error;
        if (!window.startCapture(captureFile, &error)) {
            std::fprintf(stderr, "portolan: cannot capture to %s: %s\n", qPrintable(captureFile),
                         qPrintable(error));
            return 1;
        }
    }
    window.fitInto(roomForNewWindow());
    window.show();
    return app.exec();
}
