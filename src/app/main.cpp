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
#include <QMessageBox>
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

/// Shows a text of the command line in a box, the program's only window, until it is closed;
/// the program then ends with `exitCode`.
int showAlone(const QString &title, const QString &text, int exitCode)
{
    startTextBox(title, text, nullptr)->show();
    const int code = QApplication::exec();
    return code != 0 ? code : exitCode;
}

} // namespace

int main(int argc, char *argv[])
{
    // Help and version need no display, so they are answered before the window system starts,
    // unless there is nowhere to write them (a windowed program started without a console).
    const StartOptions early = parseStartArguments(startArguments(argc, argv));
    QString answer;
    if (early.action == StartOptions::Action::ShowHelp)
        answer = usageText();
    else if (early.action == StartOptions::Action::ShowVersion)
        answer = versionText();
    if (!answer.isEmpty() && writeForUser(answer, StartStream::Out))
        return 0;

    enableHighDpiScaling();
    drawWithoutOpenGl();
    QApplication app(argc, argv); // takes the toolkit's own options (-platform, -style, ...)
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/Image/portolan.png")));
    if (!answer.isEmpty())
        return showAlone(QStringLiteral("Portolan"), answer, 0);
    const StartOptions options = parseStartArguments(startArguments(argc, argv));
    if (!options.fatal.isEmpty()) {
        const QString text = QStringLiteral("portolan: %1\n").arg(options.fatal) + usageText();
        if (!writeForUser(text, StartStream::Err))
            return showAlone(QStringLiteral("Message"), text, 2);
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
            const QByteArray line = "portolan: cannot capture to " + name + ": " +
                                    capture->errorString().toLocal8Bit() + '\n';
            if (!writeForUser(line, StartStream::Err))
                return showAlone(QStringLiteral("Message"), QString::fromLocal8Bit(line), 1);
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
