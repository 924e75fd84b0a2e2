#pragma once

// The message log's rows, kept compactly for logs of millions of frames: each row holds its
// kind, whether the CRC was on, when it was logged (microseconds) and the frame's bytes in a
// shared byte store; only cells the user edited are kept as text. The six cell texts are made
// from the bytes on demand with the cut of files/messagerow.h, when a cell is shown, saved or
// captured. Plain code (QtCore only): the window's table view shows it.
//
// Rows are written by index, as the log fills them (reused rows first, then appended ones).
// Views learn of new and changed rows only when publish() is called, once per event-loop turn,
// so a burst of frames costs one insertion for the view instead of one per frame.

#include "codec/crccheck.h"

#include <QAbstractTableModel>
#include <QHash>
#include <QIODevice>
#include <QString>
#include <QStringList>
#include <QVector>

#include <memory>

namespace files {

struct MessageCells;
struct LogRow;
class LogStore;

/// The rows the log's views show.
enum class RowFilter : quint8 {
    All,         ///< every row, empty ones too
    Send,        ///< sent frames
    Receive,     ///< received frames
    Unframed,    ///< received data that did not begin with the start bytes
    BadCrc,      ///< received frames whose CRC does not match their payload
    FailedReply, ///< sent commands that did not get the reply they expect
};

/// What the reply check said of a logged row.
enum class ReplyMark : quint8 {
    None,
    Answered, ///< a sent command that got the reply it expects
    Wrong,    ///< a sent command whose replies did not match
    Missing,  ///< a sent command that got no reply in its time
    Answer,   ///< a received frame that answered a command
};

class MessageLogModel : public QAbstractTableModel
{
    Q_OBJECT

public:
    enum class Kind : quint8 {
        Empty,    ///< a row not logged since the start or the last clear
        Send,     ///< a sent frame
        Receive,  ///< a received frame
        Unframed, ///< received data that did not begin with the start bytes: all in Data
    };
    static constexpr int kColumns = 6;
    static constexpr int kDataColumn = 4;
    static constexpr int kCrcColumn = 5;
    /// The two columns the user may add to the six: when each row was logged (with the gap to
    /// the row shown before it), and its Data bytes as text.
    static constexpr int kTimeColumn = 6;
    static constexpr int kTextColumn = 7;
    /// Every cell of a row answers it with the row's codec::CrcVerdict (as an int): whether a
    /// received frame's CRC matched its payload. The view draws a bad CRC cell in a warning
    /// colour from it; the CRC cell's tooltip then says what the CRC should be.
    static constexpr int CrcCheckRole = Qt::UserRole + 1;

    /// A logged row as it is stored: what the log's search, filters and exports read.
    struct StoredRow
    {
        Kind kind = Kind::Empty;
        bool crc = false;     ///< logged with the CRC on
        bool textual = false; ///< `data` is the UTF-16 of a text that was not hex text
        const char *data = nullptr;
        int size = 0;
        qint64 timeUs = 0; ///< microseconds since the epoch; 0 for an empty row
        ReplyMark reply = ReplyMark::None;
    };

    explicit MessageLogModel(QObject *parent = nullptr);
    ~MessageLogModel() override;

    // ---- the table as views see it (published rows) ----
    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;
    void setHeaderTexts(const QStringList &texts);
    /// Adds the Time and Text columns after the six (views hide the one they do not show), or
    /// takes them away again.
    void setViewColumns(bool on);
    bool hasViewColumns() const { return m_viewColumns; }
    /// The Time cell of a log row: its time of day with microseconds and, after a row shown
    /// before it (`previousRow`, -1 for none), the gap to that row: "12:04:31.123456 +0.000120".
    QString timeCellText(int row, int previousRow) const;
    /// The Text cell of a log row: its Data bytes (all of unframed data) as text, each byte that
    /// is not printable ASCII as a dot.
    QString textCellText(int row) const;

    /// The log row a row of the views shows.
    int logRowOf(int viewRow) const
    {
        return m_filter == RowFilter::All ? viewRow : m_shown.value(viewRow, -1);
    }
    /// The row of the views that shows a log row, or -1 when the filter hides it.
    int viewRowOf(int logRow) const;
    /// Shows only the rows `filter` passes (the log goes on recording all of them; saving and
    /// capturing never see the filter). The views are reset. Only while a filter other than
    /// All is on does the model keep anything per shown row.
    void setFilter(RowFilter filter);
    RowFilter filter() const { return m_filter; }

    // ---- the log ----
    /// Rows held, published or not.
    int rows() const { return m_rowCount; }
    /// Adds empty rows at the end until there are `count` rows.
    void growTo(int count);
    /// Fills an existing row with logged bytes (a frame, or the whole of unframed data), logged
    /// at `timeUs` (microseconds since the epoch). Edits of the cells it writes are dropped;
    /// with the CRC off the CRC cell is not written (an edit there stays).
    void setRow(int row, Kind kind, const QByteArray &bytes, bool crcEnabled, qint64 timeUs);
    /// The same with the `size` bytes at `data`.
    void setRow(int row, Kind kind, const char *data, int size, bool crcEnabled, qint64 timeUs);
    /// The same with a text that is not the hex text of bytes, kept as it is and cut at the
    /// fixed places of a frame's hex text (only the window's members that take hex text log
    /// such texts).
    void setTextRow(int row, Kind kind, const QString &text, bool crcEnabled, qint64 timeUs);
    /// The row the next logged row goes to: the rows there were at the last clear are used
    /// again from the top, then rows are added at the end.
    int takeRow();
    /// Rows logged since the last clear.
    int loggedRows() const { return m_nextRow; }
    /// Empties every cell and starts logging from the top again; the rows stay.
    void clearCells();
    /// Tells the views of rows added and cells changed since the last call.
    void publish();

    /// Whether the user edited a cell of a log row.
    bool isEdited(int row) const;
    /// Log row `row` as stored, its bytes valid until the next call or the next row logged.
    /// Reading rows in order reads each record once.
    StoredRow storedRow(int row, QByteArray *scratch) const;
    Kind kind(int row) const;
    qint64 timeUs(int row) const; ///< 0 for an empty row
    QString cellText(int row, int column) const;
    /// What a row logged: its bytes as hex text ("5A A5 06 "), or the text it was logged with
    /// when that was not hex text; empty for an empty row.
    QString loggedText(int row) const;
    /// The six cell texts of a row, cut once.
    QStringList rowTexts(int row) const;
    /// The line of the saved log for a row, without its line end: the six cells, one blank
    /// between each.
    QString logLine(int row) const;
    /// The check of a row's CRC: a framed Receive row logged with the CRC on is judged by its
    /// bytes as they came (edits of its cells change nothing); every other row is not.
    codec::CrcCheck crcCheck(int row) const;
    /// The line of the capture file for a row, without its line end: its time stamp, the line
    /// of the saved log, and a marker when its CRC is bad.
    QString captureLine(int row) const;
    /// Writes the lines of rows [0, count) in the locale's encoding, each followed by "\n".
    /// Returns false when a write failed.
    bool writeLog(QIODevice *device, int count) const;

    /// Notes what the reply check said of a logged row, with the words its tooltip shows: an
    /// answer's "answers row 3, Read, after 12.4 ms", a failed command's reason. A failed
    /// command's Send row takes the warning look of a bad CRC, and its capture line a marker.
    /// Kept only for rows that have one; dropped when the row is logged again or cleared.
    void setReplyNote(int row, ReplyMark mark, const QString &text);
    ReplyMark replyMark(int row) const;
    QString replyNote(int row) const;
    /// The CSV word of a mark: "answered", "wrong", "missing", "answer"; empty for none.
    static const char *replyWord(ReplyMark mark);

    /// Memory the store holds: its chunks of records and bytes, its index and the rows logged
    /// again (not counting edited cells), for the benchmarks.
    qint64 storageBytes() const;

    /// A time as the log shows it: local time of day with microseconds, "12:04:31.123456".
    static QString timeOfDayText(qint64 timeUs);
    /// A time for the capture file: local date and time with microseconds and the offset from
    /// UTC, "2026-12-16T12:04:31.123456+01:00".
    static QString isoTimeText(qint64 timeUs);
    /// The Type cell text of a kind ("Send", "Receive"; empty for an empty row).
    static QString typeText(Kind kind);

private:
    LogRow rowAt(int row) const;
    /// Checks that `row` exists and drops the edits of the cells a row of `kind` writes there;
    /// false when there is no such row.
    bool beginRow(int row, Kind kind, bool crcEnabled);
    /// Stores a row's bytes; false (and the row stored without them) when they are more than
    /// a row can hold.
    bool storeRow(int row, const LogRow &header, const char *data, int size);
    /// Keeps the cells of a row too long to hold as bytes as text (as edits).
    void keepAsText(int row, Kind kind, const MessageCells &cells, const QString &dataText);
    /// Notes that a row the views know of changed, for the next publish().
    void markChanged(int row);
    QVariant viewColumnData(int viewRow, int row, int column, int role) const;
    /// The text a row was logged with: its bytes as hex text, or the stored text.
    QString loggedText(const LogRow &row) const;
    /// The cells of a logged Send or Receive row.
    MessageCells cellsOf(const LogRow &row) const;
    QString computedCell(const LogRow &row, int column) const;
    /// "CRC should be XXXX" for a row whose CRC is bad, with the frame's own CRC bytes when
    /// bytes trail the frame; nothing for any other row.
    QVariant crcToolTip(int row) const;
    /// "incomplete: 52 of 203 bytes" for a received frame logged before its length byte's count
    /// of bytes came; empty for any other row.
    QString incompleteText(int row) const;
    /// Appends the saved-log line of a Send or Receive frame of six bytes or more, unedited.
    void appendFramedLine(QByteArray &buffer, const LogRow &row, QByteArray &frame,
                          QByteArray &text) const;
    bool hasEdit(int row, int column) const;
    /// The published log rows in [from, to) the filter shows, appended to `rows`.
    void passingRows(int from, int to, QVector<int> *rows) const;
    /// Tells the views of new and changed rows through the filter.
    void publishFiltered(int changedFirst, int changedLast);
    static quint64 editKey(int row, int column) { return quint64(row) * kColumns + column; }

    std::unique_ptr<LogStore> m_store;
    int m_rowCount = 0;      ///< rows held
    int m_publishedRows = 0; ///< rows the views know of
    int m_reusableRows = 0;  ///< rows there were at the last clear: logged into again first
    int m_nextRow = 0;       ///< rows logged since the last clear
    bool m_viewColumns = false;
    RowFilter m_filter = RowFilter::All;
    QVector<int> m_shown;    ///< with a filter on: the published log rows it shows, ascending
    int m_changedFirst = -1; ///< first published row changed since the last publish, or -1
    int m_changedLast = -1;
    QHash<quint64, QString> m_edits; ///< cells edited by the user, by row * 6 + column
    struct ReplyNote
    {
        ReplyMark mark = ReplyMark::None;
        QString text;
    };
    QHash<int, ReplyNote> m_replyNotes; ///< what the reply check said, by log row
    QStringList m_headers;
};

} // namespace files
