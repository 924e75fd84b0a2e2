#pragma once

// Reading and writing whole files in tests. Plain code (QtCore only), for the tests of the
// plain code and of the window alike.

#include <QByteArray>
#include <QFile>
#include <QString>

/// The whole content of a file, or "<unreadable>".
inline QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

/// A saved text file's expected content from its lines ended by "\n": Windows ends text lines
/// with CR LF.
inline QByteArray savedText(QByteArray text)
{
#ifdef Q_OS_WIN
    text.replace("\n", "\r\n");
#endif
    return text;
}

/// Writes `bytes` as the whole content of a file.
inline bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}
