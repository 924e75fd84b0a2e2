#include "files/textsave.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QTextStream>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <sys/stat.h>
#endif
#ifdef Q_OS_WIN
#include "files/commandfile.h"

#include <QTextCodec>
#endif

namespace files {

bool isSaveTarget(const QString &fileName)
{
    if (fileName.isEmpty())
        return false;
#ifdef Q_OS_UNIX
    struct stat info;
    if (::stat(QFile::encodeName(fileName).constData(), &info) != 0)
        return errno == ENOENT; // nothing there (or a dangling link): a new file
    return S_ISREG(info.st_mode);
#else
    const QFileInfo info(fileName);
    return !info.exists() || info.isFile();
#endif
}

bool saveTextFile(const QString &fileName, const std::function<bool(QIODevice *)> &write)
{
    if (!isSaveTarget(fileName))
        return false;
    QSaveFile file(fileName);
    // A writable file in a folder the user may not write (a shared folder, a file handed out
    // by an administrator) can still be saved, in place, as it always could.
    file.setDirectWriteFallback(true);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Text))
        return false;
    if (!write(&file)) {
        file.cancelWriting();
        return false;
    }
    return file.commit();
}

bool saveTextLines(const QString &fileName, const QStringList &lines)
{
    return saveTextFile(fileName, [&lines](QIODevice *file) {
        QTextStream out(file); // the locale's encoding, as the files were always written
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
        return out.status() == QTextStream::Ok;
    });
}

} // namespace files
