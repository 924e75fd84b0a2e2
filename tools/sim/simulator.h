#pragma once

#include <cstdio>

// The simulated device on its pty: publishes the port as a link in the virtual-port folder,
// reads the program's frames, answers them, and sends floods and unsolicited frames as its
// options say.

#include "simdevice.h"
#include "simoptions.h"

#include <QByteArray>
#include <QFile>
#include <QObject>
#include <QQueue>
#include <QString>
#include <QTimer>
#include <QVector>

class QSocketNotifier;

class Simulator : public QObject
{
public:
    explicit Simulator(const Options &options);
    ~Simulator() override;

    /// Opens the pty, publishes its link and starts talking; false with `error` set when it
    /// cannot.
    bool start(QString *error);

private:
    bool publishLink(QString *error);
    QByteArray slaveNameBytes() const { return QFile::encodeName(m_slavePath); }
    void removeLink();
    void onReadable();
    void onFrame(const SimFrame &frame, qint64 now);
    /// Moves the answers whose latency has passed to the line and waits for the next one.
    void releaseDue();
    void startFlood();
    void queue(const QByteArray &bytes, int pauseAfterMs);
    /// Writes what is queued, at the line rate when one is set, without ever blocking.
    void pump();
    /// Queues the next flood frames; false when there is nothing more to send.
    bool refillFlood();
    void reportFloodWhenSent();

    struct Chunk
    {
        QByteArray bytes;
        int offset = 0;
        int pauseAfterMs = 0;
    };

    /// An answer waiting out the latency: its chunks leave at dueUs (CLOCK_MONOTONIC, us).
    struct Delayed
    {
        qint64 dueUs = 0;
        QVector<Chunk> chunks;
    };

    Options m_options;
    SimDevice m_device;
    int m_master = -1;
    int m_slave = -1;
    QString m_slavePath;
    QString m_linkPath;
    QFile m_timestamps;
    QSocketNotifier *m_readNotifier = nullptr;
    QSocketNotifier *m_writeNotifier = nullptr;
    QTimer m_paceTimer;
    QTimer m_talkTimer;
    QTimer m_delayTimer;
    QQueue<Delayed> m_delayed; ///< answers waiting out --latency, the next due first
    quint64 m_talked = 0;
    QQueue<Chunk> m_queue;
    qint64 m_holdUntil = 0;
    qint64 m_paceStart = 0;
    qint64 m_paceSent = 0;
    qint64 m_lastFlush = 0; ///< when a packet or flush last left (the USB-like pacing)
    qint64 m_written = 0;   ///< bytes written to the line
    std::FILE *m_writeLog = nullptr;
    bool m_floodStarted = false;
    qint64 m_floodNext = 0;
    qint64 m_floodClock = 0;
    quint64 m_answers = 0;
    qint64 m_goodFrames = 0; ///< good frames received, the flood's request included
};
