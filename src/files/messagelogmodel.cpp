// The log's rows as views see them, and the log written: rows taken, filled, cleared and
// published to the views.
#include "files/messagelogmodel.h"

#include "codec/hextext.h"
#include "files/messagelogstore.h"
#include "files/messagerow.h"

#include <memory>

namespace files {

// The store is made here at once and clearCells swaps in a new one, so m_store is never null and
// the methods use it unchecked.
MessageLogModel::MessageLogModel(QObject *parent)
    : QAbstractTableModel(parent), m_store(std::make_unique<LogStore>())
{}

// Defined here because the header only forward-declares LogStore, and the unique_ptr needs the
// complete type to delete it.
MessageLogModel::~MessageLogModel() = default;

int MessageLogModel::rowCount(const QModelIndex &parent) const
{
    if (parent.isValid())
        return 0;
    // Rows held but not yet published are left out: a view may learn of them only through the
    // insert signals that publish sends.
    return m_filter == RowFilter::All ? m_publishedRows : m_shown.size();
}

int MessageLogModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : kColumns + (m_viewColumns ? 2 : 0);
}

QVariant MessageLogModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= rowCount())
        return QVariant();
    const int row = logRowOf(index.row());
    // The added columns get the view row as well as the log row, since the Time cell's gap is
    // counted from the row shown before, which depends on the filter.
    if (index.column() >= kColumns)
        return viewColumnData(index.row(), row, index.column(), role);
    switch (role) {
    case Qt::DisplayRole:
    case Qt::EditRole:
        return cellText(row, index.column());
    case Qt::TextAlignmentRole:
        return int(Qt::AlignCenter);
    case Qt::ToolTipRole: {
        // The Type cell's tooltip leads with the time and adds the incomplete and reply notes
        // below it. Other cells show just the notes, and the CRC cell says what its CRC should be
        // when there are none.
        const qint64 time = timeUs(row);
        QString incomplete = incompleteText(row);
        const QString reply = replyNote(row);
        if (!reply.isEmpty())
            incomplete = incomplete.isEmpty() ? reply : incomplete + QLatin1Char('\n') + reply;
        if (index.column() == 0 && time != 0)
            return incomplete.isEmpty() ? timeOfDayText(time)
                                        : timeOfDayText(time) + QLatin1Char('\n') + incomplete;
        if (!incomplete.isEmpty())
            return incomplete;
        if (index.column() == kCrcColumn)
            return crcToolTip(row);
        return QVariant();
    }
    case CrcCheckRole: {
        // A command with a wrong or missing reply answers as a bad CRC, so the view gives it the
        // same warning look without a role of its own.
        const ReplyMark mark = replyMark(row);
        if (mark == ReplyMark::Wrong || mark == ReplyMark::Missing)
            return int(codec::CrcVerdict::Bad);
        return int(crcCheck(row).verdict);
    }
    default:
        return QVariant();
    }
}

bool MessageLogModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    if (!index.isValid() || index.row() >= rowCount() || role != Qt::EditRole ||
        index.column() >= kColumns)
        return false;
    // Keyed by log row, not view row, so an edit stays with its row when the filter changes. Row
    // 2, column 3 gives 2 * 6 + 3 = 15; columns stay below 6, so no two cells share a key.
    m_edits.insert(editKey(logRowOf(index.row()), index.column()), value.toString());
    emit dataChanged(index, index, {Qt::DisplayRole, Qt::EditRole});
    return true;
}

Qt::ItemFlags MessageLogModel::flags(const QModelIndex &index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    if (index.column() >= kColumns) // made from the row, not kept: nothing to edit
        return Qt::ItemIsSelectable | Qt::ItemIsEnabled;
    return Qt::ItemIsSelectable | Qt::ItemIsEditable | Qt::ItemIsEnabled;
}

QVariant MessageLogModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 &&
        section < m_headers.size())
        return m_headers.at(section);
    // Reached when the header texts set do not go as far as this column; a text set for it wins.
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section == kTimeColumn)
        return QStringLiteral("Time");
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section == kTextColumn)
        return QStringLiteral("Text");
    return QAbstractTableModel::headerData(section, orientation, role);
}

void MessageLogModel::setHeaderTexts(const QStringList &texts)
{
    m_headers = texts;
    emit headerDataChanged(Qt::Horizontal, 0, kColumns - 1);
}

void MessageLogModel::growTo(int count)
{
    m_rowCount = qMax(m_rowCount, count);
}

bool MessageLogModel::beginRow(int row, Kind kind, bool crcEnabled)
{
    if (row < 0 || row >= m_rowCount)
        return false;
    // The cells this row writes replace what the user typed there; with the CRC off the CRC
    // cell is not written.
    const bool writesCrc = kind != Kind::Unframed && crcEnabled;
    // A note belongs to what the row held before, so it goes even if the new frame gets none.
    if (!m_replyNotes.isEmpty())
        m_replyNotes.remove(row);
    if (!m_edits.isEmpty()) {
        for (int column = 0; column < kColumns; ++column) {
            // Unframed data writes Type and Data, so edits in the other four cells stay. A frame
            // writes the first five cells, and the CRC cell only with the CRC on.
            const bool written = kind == Kind::Unframed ? (column == 0 || column == kDataColumn)
                                                        : (column < kColumns - 1 || writesCrc);
            if (written)
                m_edits.remove(editKey(row, column));
        }
    }
    return true;
}

bool MessageLogModel::storeRow(int row, const LogRow &header, const char *data, int size)
{
    const bool fits = size <= kMaxStoredBytes;
    // A row too long is still stored with its header and no bytes, so its kind and time remain
    // readable while keepAsText supplies the cells.
    m_store->put(row, header, data, fits ? size : 0);
    return fits;
}

void MessageLogModel::keepAsText(int row, Kind kind, const MessageCells &cells,
                                 const QString &dataText)
{
    // Too long for a row's size field (more than 16 MiB): its cells are kept as text.
    m_edits.insert(editKey(row, 0), typeText(kind));
    // These texts share m_edits with the user's edits, so beginRow must run before this, or it
    // would drop them. It also clears them when the row is logged again.
    if (kind == Kind::Unframed) {
        m_edits.insert(editKey(row, kDataColumn), dataText);
        return;
    }
    m_edits.insert(editKey(row, 1), cells.header);
    m_edits.insert(editKey(row, 2), cells.length);
    m_edits.insert(editKey(row, 3), cells.order);
    m_edits.insert(editKey(row, 4), cells.data);
    if (cells.hasCrc)
        m_edits.insert(editKey(row, 5), cells.crc);
}

void MessageLogModel::markChanged(int row)
{
    // A row not yet published needs no mark: publish inserts it with its latest contents.
    if (row < m_publishedRows) {
        // One range covers all changes: rows 3 and 9 give 3 to 9, and the rows between are
        // refreshed too.
        m_changedFirst = m_changedFirst < 0 ? row : qMin(m_changedFirst, row);
        m_changedLast = qMax(m_changedLast, row);
    }
}

namespace {

LogRow rowHeader(MessageLogModel::Kind kind, bool crcEnabled, qint64 timeUs)
{
    LogRow r;
    r.timeUs = qMax<qint64>(timeUs, 1); // 0 marks an empty row
    r.kind = kind;
    r.crc = crcEnabled;
    return r;
}

} // namespace

void MessageLogModel::setRow(int row, Kind kind, const QByteArray &bytes, bool crcEnabled,
                             qint64 timeUs)
{
    setRow(row, kind, bytes.constData(), bytes.size(), crcEnabled, timeUs);
}

void MessageLogModel::setRow(int row, Kind kind, const char *data, int size, bool crcEnabled,
                             qint64 timeUs)
{
    if (!beginRow(row, kind, crcEnabled))
        return;
    // A received frame's CRC is judged when asked (crcCheck), from the bytes stored here.
    const LogRow r = rowHeader(kind, crcEnabled, timeUs);
    if (!storeRow(row, r, data, size)) {
        const QByteArray bytes(data, size);
        if (kind == Kind::Unframed)
            keepAsText(row, kind, MessageCells(), codec::hexBytes(bytes));
        else
            keepAsText(row, kind, messageCells(bytes, crcEnabled), QString());
    }
    markChanged(row);
}

void MessageLogModel::setTextRow(int row, Kind kind, const QString &text, bool crcEnabled,
                                 qint64 timeUs)
{
    if (!beginRow(row, kind, crcEnabled))
        return;
    LogRow r = rowHeader(kind, crcEnabled, timeUs);
    r.textual = true;
    // Two bytes for each UTF-16 unit, so a text reaches the store's limit at half as many
    // characters as a frame has bytes.
    const QByteArray utf16(reinterpret_cast<const char *>(text.utf16()), text.size() * 2);
    if (!storeRow(row, r, utf16.constData(), utf16.size()))
        keepAsText(row, kind, messageCellsOfText(text, crcEnabled), text);
    markChanged(row);
}

int MessageLogModel::takeRow()
{
    int row = m_nextRow;
    // With 3 rows at the last clear, calls give 0, 1, 2 and then append row 3. If growTo has
    // meanwhile made 5 rows, the fourth call gives row 5, so m_nextRow counts logged rows and is
    // not always the next index.
    if (row >= m_reusableRows || row >= m_rowCount) {
        row = m_rowCount;
        growTo(row + 1);
    }
    ++m_nextRow;
    return row;
}

void MessageLogModel::setReplyNote(int row, ReplyMark mark, const QString &text)
{
    // An empty row takes no note, so a reply verdict that comes after a clear does not mark a
    // blank row.
    if (row < 0 || row >= m_rowCount || kind(row) == Kind::Empty)
        return;
    if (mark == ReplyMark::None)
        m_replyNotes.remove(row);
    else
        m_replyNotes.insert(row, {mark, text});
    // The mark can change the row's look and whether a filter passes it, so the next publish must
    // look at the row again.
    markChanged(row);
}

ReplyMark MessageLogModel::replyMark(int row) const
{
    if (m_replyNotes.isEmpty())
        return ReplyMark::None;
    const auto it = m_replyNotes.constFind(row);
    return it == m_replyNotes.constEnd() ? ReplyMark::None : it->mark;
}

QString MessageLogModel::replyNote(int row) const
{
    if (m_replyNotes.isEmpty())
        return QString();
    return m_replyNotes.value(row).text;
}

const char *MessageLogModel::replyWord(ReplyMark mark)
{
    switch (mark) {
    case ReplyMark::Answered:
        return "answered";
    case ReplyMark::Wrong:
        return "wrong";
    case ReplyMark::Missing:
        return "missing";
    case ReplyMark::Answer:
        return "answer";
    case ReplyMark::None:
        break;
    }
    return "";
}

void MessageLogModel::clearCells()
{
    m_nextRow = 0;
    // The row counts stay as they are: takeRow hands these rows out again from the top, and rows
    // not yet published are still inserted by the next publish.
    m_reusableRows = m_rowCount;
    m_store = std::make_unique<LogStore>();
    m_edits.clear();
    m_replyNotes.clear();
    // Pending changes can be forgotten, as the signals below cover every published row.
    m_changedFirst = -1;
    m_changedLast = -1;
    if (m_filter != RowFilter::All) {
        // Every row is empty now, and a filter shows none.
        beginResetModel();
        m_shown.clear();
        endResetModel();
        return;
    }
    // Without the check, an empty log would signal a range ending at row -1.
    if (m_publishedRows > 0)
        emit dataChanged(index(0, 0), index(m_publishedRows - 1, kColumns - 1));
}

void MessageLogModel::publish()
{
    if (m_filter != RowFilter::All) {
        const int first = m_changedFirst;
        const int last = m_changedLast;
        // Taken and reset before any signal goes out, so a change marked by a slot during the
        // signals is kept for the next publish.
        m_changedFirst = m_changedLast = -1;
        publishFiltered(first, last);
        return;
    }
    if (m_rowCount > m_publishedRows) {
        beginInsertRows(QModelIndex(), m_publishedRows, m_rowCount - 1);
        // Raised between the begin and end calls because rowCount reads it. With 10 rows published
        // and 13 held, rows 10 to 12 are inserted.
        m_publishedRows = m_rowCount;
        endInsertRows();
    }
    if (m_changedFirst >= 0) {
        const int first = m_changedFirst;
        const int last = m_changedLast;
        m_changedFirst = m_changedLast = -1;
        // Insertions go only at the end, so the marked row numbers still fit after them.
        emit dataChanged(index(first, 0), index(last, kColumns - 1));
    }
}

LogRow MessageLogModel::rowAt(int row) const
{
    return m_store->row(row);
}

MessageLogModel::Kind MessageLogModel::kind(int row) const
{
    return Kind(rowAt(row).kind);
}

qint64 MessageLogModel::timeUs(int row) const
{
    // A logged row gives at least 1, as rowHeader raises lower times, which leaves 0 to mean an
    // empty row.
    return qint64(rowAt(row).timeUs);
}

qint64 MessageLogModel::storageBytes() const
{
    return m_store->memoryBytes();
}

} // namespace files
