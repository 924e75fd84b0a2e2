#pragma once

// Nodes of the kinds a file name may lead to, made for a test: a regular file, FIFOs, the slave
// of a pseudo-terminal, a folder, system devices and symbolic links. POSIX only.

#include "support/testfiles.h"

#include <QByteArray>
#include <QDir>
#include <QPair>
#include <QString>
#include <QTemporaryDir>
#include <fcntl.h>
#include <pty.h>
#include <sys/stat.h>
#include <unistd.h>

/// A node of a given kind made for a test: a regular file, a FIFO (with or without a writer
/// holding it open), the slave of a pseudo-terminal, a folder, symbolic links. Descriptors it
/// holds are closed when it goes.
class PathNode
{
public:
    PathNode(const QString &kind, const QTemporaryDir &dir, const QByteArray &content)
    {
        const auto at = [&dir](const char *name) { return dir.filePath(QString(name)); };
        const auto fifo = [](const QString &path) {
            return ::mkfifo(QFile::encodeName(path).constData(), 0644) == 0;
        };
        m_ok = true;
        if (kind == "regular" || kind == "link to regular" || kind == "dangling link") {
            m_path = at("node.txt");
            if (kind == "regular") {
                m_ok = writeFile(m_path, content);
            } else {
                m_target = at("target.txt");
                m_ok = (kind == "dangling link" || writeFile(m_target, content)) &&
                       QFile::link("target.txt", m_path);
            }
        } else if (kind == "FIFO" || kind == "FIFO with writer" || kind == "link to FIFO") {
            m_path = at("node.txt");
            if (kind == "link to FIFO")
                m_ok = fifo(at("fifo.txt")) && QFile::link("fifo.txt", m_path);
            else
                m_ok = fifo(m_path);
            if (m_ok && kind == "FIFO with writer") {
                // Opened for reading and writing: a writer that never blocks, whose bytes wait
                // in the FIFO for whoever reads.
                m_fd = ::open(QFile::encodeName(m_path).constData(), O_RDWR | O_NONBLOCK);
                m_ok = m_fd >= 0 &&
                       ::write(m_fd, content.constData(), size_t(content.size())) == content.size();
            }
        } else if (kind == "pty slave") {
            int slave = -1;
            char name[256] = {};
            m_ok = ::openpty(&m_fd, &slave, name, nullptr, nullptr) == 0;
            if (m_ok) {
                ::close(slave);
                ::fcntl(m_fd, F_SETFL, ::fcntl(m_fd, F_GETFL) | O_NONBLOCK);
                m_path = QString::fromLocal8Bit(name);
            }
        } else if (kind == "folder") {
            m_path = at("node.txt");
            m_ok = QDir(dir.path()).mkdir("node.txt");
        } else {
            m_path = kind; // a system device given by its path
        }
        m_before = identity();
    }
    ~PathNode()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    PathNode(const PathNode &) = delete;
    PathNode &operator=(const PathNode &) = delete;

    bool ok() const { return m_ok; }
    const QString &path() const { return m_path; }
    /// The file a symbolic link points at, or empty.
    const QString &target() const { return m_target; }
    /// The node's type and number (of the link itself for a link), as at creation.
    bool untouched() const { return identity() == m_before; }
    /// The bytes waiting in the FIFO, or sent to the terminal, since creation.
    QByteArray pending() const
    {
        QByteArray bytes(4096, '\0');
        const ssize_t got = m_fd >= 0 ? ::read(m_fd, bytes.data(), size_t(bytes.size())) : 0;
        return bytes.left(got > 0 ? int(got) : 0);
    }

private:
    QPair<unsigned, quint64> identity() const
    {
        struct stat info;
        if (::lstat(QFile::encodeName(m_path).constData(), &info) != 0)
            return {0, 0};
        return {unsigned(info.st_mode & S_IFMT), quint64(info.st_ino)};
    }

    QString m_path;
    QString m_target;
    int m_fd = -1;
    bool m_ok = false;
    QPair<unsigned, quint64> m_before;
};
