// Portolan: a serial-port console for bringing up embedded devices.
//
//   portolan [--capture FILE] [--help] [--version] [COMMAND-FILE]

#include "app/dialog.h"
#include "app/firstpaint.h"
#include "app/highdpi.h"
#include "app/startoptions.h"
#include "files/messagecapture.h"

#include <QApplication>
#include <QByteArray>
#include <QIcon>
#include <cstdio>
#include <memory>

namespace {

/// The window is drawn by the processor, never through OpenGL. On X the toolkit would still load
/// the system's OpenGL driver as it starts (with a software driver, a compiler library of 100 MB),
/// which took a third of the time the window needs to open. A choice the user made stays.
void drawWithoutOpenGl()
{
    if (!qEnvironmentVariableIsSet("QT_XCB_GL_INTEGRATION"))
        qputenv("QT_XCB_GL_INTEGRATION", "none");
}

} // namespace

int main(int argc, char *argv[])
{
    // Help and version need no display, so they are answered before the window system starts.
    const StartOptions early = parseStartArguments(startArguments(argc, argv));
    if (early.action == StartOptions::Action::ShowHelp) {
        std::fputs(usageText().toLocal8Bit().constData(), stdout);
        return 0;
    }
    if (early.action == StartOptions::Action::ShowVersion) {
        std::printf("portolan %s\n", PORTOLAN_VERSION);
        return 0;
    }

    enableHighDpiScaling();
    drawWithoutOpenGl();
    QApplication app(argc, argv); // takes the toolkit's own options (-platform, -style, ...)
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/Image/portolan.png")));
    const StartOptions options = parseStartArguments(startArguments(argc, argv));
    if (!options.fatal.isEmpty()) {
        std::fprintf(stderr, "portolan: %s\n%s", qPrintable(options.fatal),
                     qPrintable(usageText()));
        return 2;
    }

    Dialog window;
    if (!options.capture.text.isEmpty()) {
        auto capture = std::make_unique<files::MessageCapture>();
        if (!capture->open(options.capture.text, options.capture.local)) {
            // The name as given, byte for byte, even when it is not valid text.
            const QByteArray name = options.capture.local.isEmpty()
                                        ? options.capture.text.toLocal8Bit()
                                        : options.capture.local;
            std::fprintf(stderr, "portolan: cannot capture to %s: %s\n", name.constData(),
                         qPrintable(capture->errorString()));
            return 1;
        }
        window.startCapture(std::move(capture));
    }
    window.fitInto(roomForNewWindow());
    reportFirstPaintWhenAsked(&window);
    window.show();
    applyStartOptions(window, options);
    return app.exec();
}
