// Portolan: a serial-port console for bringing up embedded devices.

#include "app/dialog.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    Dialog window;
    window.show();
    return app.exec();
}
