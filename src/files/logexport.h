#pragma once

// Exporting the message log for other tools, row by row from its store, never held whole:
// CSV (one line a row: time, type, the cells, the CRC's verdict) and pcapng (one packet a row,
// with its time stamp and its direction, under the first user link type, read by the Lua
// dissector in tools/). The writer works in steps, so the window can show progress and stop.
// Plain code (QtCore only).

#include "files/messagelogmodel.h"

#include <QByteArray>
#include <QVector>

class QIODevice;

namespace files {

enum class ExportFormat : quint8 { Csv, Pcapng };

/// The link type of the packets: LINKTYPE_USER0.
constexpr quint16 kPcapngLinkType = 147;
/// The CSV's first line.
extern const char kCsvHeader[];

class LogExport
{
public:
    /// Exports `rows` (log rows, in order) of `log`, or every logged row when `rows` is empty.
    LogExport(const MessageLogModel &log, ExportFormat format, QVector<int> rows = {});

    /// Rows to write, and written so far.
    int total() const { return m_total; }
    int done() const { return m_done; }
    bool finished() const { return m_done >= m_total; }

    /// Writes the next rows, at most `maxRows`, to `device`; the file's head goes first. False
    /// when a write failed.
    bool step(QIODevice *device, int maxRows);

    /// The CSV line of a log row, with its line end.
    static QByteArray csvLine(const MessageLogModel &log, int row);

private:
    int logRow(int i) const { return m_rows.isEmpty() ? i : m_rows.at(i); }
    void appendPcapngHead(QByteArray &out) const;
    void appendPacket(QByteArray &out, int row);
    /// Appends the CSV line of a row; a frame whose cells are its bytes is written from them.
    void appendCsvLine(QByteArray &out, int row);
    void appendTime(QByteArray &out, qint64 timeUs);

    const MessageLogModel &m_log;
    ExportFormat m_format;
    QVector<int> m_rows;
    int m_total;
    int m_done = 0;
    bool m_headWritten = false;
    QByteArray m_buffer;
    QByteArray m_scratch;
    qint64 m_second = -1; ///< the second m_timePrefix and m_timeOffset are of
    QByteArray m_timePrefix;
    QByteArray m_timeOffset;
};

} // namespace files
