#include "files/textsave.h"

#include <QSaveFile>
#include <QTextStream>

#ifdef Q_OS_WIN
#include "files/commandfile.h"

#include <QTextCodec>
#endif

namespace files {

bool saveTextLines(const QString &fileName, const QStringList &lines)
{
    QSaveFile file(fileName);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Text))
        return false;
    {
        QTextStream out(&file); // the locale's encoding, as the files were always written
#ifdef Q_OS_WIN
        // Windows' locale encoding is its code page (936, GBK, on Chinese Windows; 1252 on
        // Western ones), which may not hold every character, and files are read back as UTF-8
        // or else GBK. Where the code page's bytes would not read back as the same text, the
        // file is written in UTF-8, which does.
        QString text;
        for (const QString &line : lines)
            text += line + QLatin1Char('\n');
        if (QTextCodec *locale = QTextCodec::codecForLocale()) {
            if (decodeCommandFile(locale->fromUnicode(text)) != text)
                out.setCodec("UTF-8");
        }
#endif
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
