#include "files/messagecapture.h"

namespace files {

MessageCapture::~MessageCapture()
{
    flush();
}

bool MessageCapture::open(const QString &fileName)
{
    m_file.setFileName(fileName);
    // Unbuffered: what flush() writes goes to the system at once and survives a killed process.
    if (!m_file.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered)) {
        m_error = m_file.errorString();
        return false;
    }
    m_error.clear();
    return true;
}

void MessageCapture::append(const QString &line)
{
    if (!m_file.isOpen())
        return;
    m_pending += line.toUtf8();
    m_pending += '\n';
}

bool MessageCapture::flush()
{
    if (!m_file.isOpen() || m_pending.isEmpty())
        return true;
    qint64 done = 0;
    while (done < m_pending.size()) {
        const qint64 n = m_file.write(m_pending.constData() + done, m_pending.size() - done);
        if (n <= 0) {
            m_error = m_file.errorString();
            if (m_error.isEmpty())
                m_error = QStringLiteral("write failed");
            m_pending.clear();
            m_file.close();
            return false;
        }
        done += n;
    }
    m_pending.clear();
    return true;
}

QString captureLine(const QString &isoTime, const QString &logLine)
{
    return isoTime + QLatin1Char(' ') + logLine;
}

} // namespace files
