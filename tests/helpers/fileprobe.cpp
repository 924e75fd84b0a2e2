// A tiny program that runs one file operation of the plain code and reports by its exit code,
// so that tests (which run as root, who may write anywhere) can run it as an unprivileged user:
//   fileprobe save <file> <line>     writes the one line with saveTextLines; 0 when saved
//   fileprobe writable <folder>      0 when isWritableFolder says yes
//   fileprobe start <program folder> prints the file dialogs' start path

#include "files/filepaths.h"
#include "files/textsave.h"

#include <QCoreApplication>
#include <QStringList>
#include <cstdio>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() == 4 && args.at(1) == QLatin1String("save"))
        return files::saveTextLines(args.at(2), {args.at(3)}) ? 0 : 1;
    if (args.size() == 3 && args.at(1) == QLatin1String("writable"))
        return files::isWritableFolder(args.at(2)) ? 0 : 1;
    if (args.size() == 3 && args.at(1) == QLatin1String("start")) {
        std::printf("%s\n", files::fileDialogStartPath(args.at(2)).toLocal8Bit().constData());
        return 0;
    }
    std::fprintf(stderr, "usage: fileprobe save FILE LINE | writable FOLDER | start FOLDER\n");
    return 2;
}
