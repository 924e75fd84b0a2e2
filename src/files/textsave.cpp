#include "files/textsave.h"

#include <QSaveFile>
#include <QTextStream>

namespace files {

bool saveTextLines(const QString &fileName, const QStringList &lines)
{
    QSaveFile file(fileName);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Text))
        return false;
    {
        QTextStream out(&file); // the locale's encoding, as the files were always written
        for (const QString &line : lines)
            out << line << '\n';
        out.flush();
        if (out.status() != QTextStream::Ok) {
            file.cancelWriting();
            return false;
        }
    }
    return file.commit();
}

} // namespace files
