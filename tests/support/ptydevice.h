#pragma once

// Plays the device at the master end of a pseudo-terminal; the program under test opens the
// slave end (slavePath()) with its real QSerialPort.

#include <QByteArray>
#include <QString>

class PtyDevice
{
public:
    PtyDevice();  // opens a pty in raw mode; isOpen() tells whether it worked
    ~PtyDevice(); // closes the master end
    PtyDevice(const PtyDevice &) = delete;
    PtyDevice &operator=(const PtyDevice &) = delete;

    bool isOpen() const;
    QString slavePath() const;
    int masterFd() const;

    /// Writes all bytes to the line (the program receives them).
    bool write(const QByteArray &bytes);
    /// Reads what the program wrote, waiting until at least `minBytes` arrived or `timeoutMs`
    /// passed, while keeping the Qt event loop running.
    QByteArray read(int minBytes, int timeoutMs);
    /// Closes the master end: the program's port sees a hang-up.
    void closeMaster();

private:
    int m_master = -1;
    // The helper keeps the slave open too, so the line stays up while the program has the
    // port closed (a pty whose slave nobody holds reports a hang-up to the master).
    int m_slave = -1;
    QString m_slavePath;
};
