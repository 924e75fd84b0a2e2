// Portolan: a serial-port console for bringing up embedded devices.

#include "app/dialog.h"
#include "app/highdpi.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    enableHighDpiScaling();
    QApplication app(argc, argv);
    Dialog window;
    window.show();
    return app.exec();
}
