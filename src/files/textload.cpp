#include "files/textload.h"

#include <QFile>
#include <QFileInfo>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace files {

#ifdef Q_OS_UNIX

namespace {

bool isRegular(const struct stat &info)
{
    return S_ISREG(info.st_mode);
}

} // namespace

FileBytes readRegularFile(const QString &fileName, qint64 maxBytes)
{
    FileBytes result;
    const QByteArray path = QFile::encodeName(fileName);
    struct stat info;
    if (path.isEmpty() || ::stat(path.constData(), &info) != 0 || !isRegular(info))
        return result;
    // O_NONBLOCK: should the path have become a FIFO or a device since the look above, the
    // open returns at once instead of waiting for a writer or a carrier.
    const int fd = ::open(path.constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return result;
    if (::fstat(fd, &info) != 0 || !isRegular(info)) {
        ::close(fd);
        return result;
    }
    // One byte more than the limit tells a file that is too large.
    QByteArray bytes(int(maxBytes + 1), Qt::Uninitialized);
    qint64 filled = 0;
    bool failed = false;
    while (filled < bytes.size()) {
        const ssize_t got = ::read(fd, bytes.data() + filled, size_t(bytes.size() - filled));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            failed = true;
            break;
        }
        if (got == 0)
            break;
        filled += got;
    }
    ::close(fd);
    if (failed)
        return result;
    bytes.truncate(int(filled));
    result.status = filled > maxBytes ? ReadStatus::TooLarge : ReadStatus::Ok;
    result.bytes = filled > maxBytes ? QByteArray() : bytes;
    return result;
}

#else

FileBytes readRegularFile(const QString &fileName, qint64 maxBytes)
{
    FileBytes result;
    if (!QFileInfo(fileName).isFile())
        return result;
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        return result;
    const QByteArray bytes = file.read(maxBytes + 1);
    if (file.error() != QFileDevice::NoError)
        return result;
    result.status = bytes.size() > maxBytes ? ReadStatus::TooLarge : ReadStatus::Ok;
    if (result.status == ReadStatus::Ok)
        result.bytes = bytes;
    return result;
}

#endif

} // namespace files
