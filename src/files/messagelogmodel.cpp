#include "files/messagelogmodel.h"

#include "codec/framelayout.h"
#include "codec/hextext.h"
#include "files/messagecapture.h"
#include "files/messagerow.h"

#include <QDateTime>
#include <QTextCodec>
#include <QTextEncoder>

#include <array>
#include <cstdlib>
#include <cstring>
#include <new>

namespace files {

namespace {

constexpr int kRowsPerBlock = 1 << 16;
constexpr int kBytesPerChunkShift = 20; // 1 MiB chunks of frame bytes
constexpr qint64 kBytesPerChunk = qint64(1) << kBytesPerChunkShift;
constexpr qint64 kMaxStoredBytes = (qint64(1) << 24) - 1; // a row's size field has 24 bits

const char kHexDigits[] = "0123456789ABCDEF";

void appendHex(char *out, const char *bytes, int n)
{
    for (int i = 0; i < n; ++i) {
        const auto b = quint8(bytes[i]);
        *out++ = kHexDigits[b >> 4];
        *out++ = kHexDigits[b & 15];
        *out++ = ' ';
    }
}

/// Whether the locale's encoding writes the characters of a plain log line (hex digits, the
/// type words, blanks, line ends) as the same single bytes as Latin-1, so such lines can be
/// written without going through the codec.
bool localeIsAsciiCompatible(QTextCodec *codec)
{
    const QString probe = QStringLiteral("SendReceiv 0123456789ABCDEF\n");
    return codec && codec->fromUnicode(probe) == probe.toLatin1();
}

} // namespace

// 16 bytes a row: when it was logged, its kind, the CRC flag, and where its bytes are.
struct MessageLogModel::Row
{
    quint64 timeUs : 52; // microseconds since the epoch (enough until the year 2112)
    quint64 kind : 3;
    quint64 crc : 1;
    quint64 textual : 1;  // the bytes are the UTF-16 of a text that is not in hex form
    quint64 crcCheck : 2; // a codec::CrcVerdict: judged once, when the row is logged
    quint64 spare : 5;
    quint64 offset : 40; // in the byte store
    quint64 size : 24;
};

// Rows in fixed blocks and bytes in fixed chunks: growing never copies what is stored, and no
// more than one block and one chunk stand unused.
struct MessageLogModel::Store
{
    QVector<Row *> blocks;
    QVector<char *> chunks;
    int rowCount = 0;   // rows stored (rows past it are empty)
    qint64 byteEnd = 0; // bytes used in the chunks

    Store() = default;
    Store(const Store &) = delete;
    Store &operator=(const Store &) = delete;
    ~Store()
    {
        for (Row *block : blocks)
            std::free(block);
        for (char *chunk : chunks)
            std::free(chunk);
    }

    static_assert(sizeof(Row) == 16, "a row is two words");

    Row &row(int index) { return blocks[index / kRowsPerBlock][index % kRowsPerBlock]; }
    const Row &row(int index) const { return blocks[index / kRowsPerBlock][index % kRowsPerBlock]; }

    void ensureRows(int count)
    {
        while (blocks.size() * qint64(kRowsPerBlock) < count) {
            // calloc: an all-zero row is an empty row, and untouched pages cost nothing
            auto *block = static_cast<Row *>(std::calloc(kRowsPerBlock, sizeof(Row)));
            if (!block)
                throw std::bad_alloc();
            blocks.append(block);
        }
        rowCount = qMax(rowCount, count);
    }

    qint64 append(const char *data, qint64 size)
    {
        const qint64 start = byteEnd;
        qint64 done = 0;
        while (done < size) {
            const qint64 at = byteEnd + done;
            const int chunk = int(at >> kBytesPerChunkShift);
            if (chunk >= chunks.size()) {
                auto *memory = static_cast<char *>(std::malloc(kBytesPerChunk));
                if (!memory)
                    throw std::bad_alloc();
                chunks.append(memory);
            }
            const qint64 inChunk = at & (kBytesPerChunk - 1);
            const qint64 n = qMin(size - done, kBytesPerChunk - inChunk);
            std::memcpy(chunks[chunk] + inChunk, data + done, size_t(n));
            done += n;
        }
        byteEnd += size;
        return start;
    }

    /// The stored bytes of a row; a row may run across chunks.
    QByteArray bytes(const Row &r) const
    {
        QByteArray out;
        bytesInto(r, &out);
        return out;
    }

    /// The same into `out`, reusing its memory.
    void bytesInto(const Row &r, QByteArray *target) const
    {
        QByteArray &out = *target;
        out.resize(int(r.size));
        qint64 done = 0;
        while (done < qint64(r.size)) {
            const qint64 at = qint64(r.offset) + done;
            const qint64 inChunk = at & (kBytesPerChunk - 1);
            const qint64 n = qMin(qint64(r.size) - done, kBytesPerChunk - inChunk);
            std::memcpy(out.data() + done, chunks[int(at >> kBytesPerChunkShift)] + inChunk,
                        size_t(n));
            done += n;
        }
    }
};

MessageLogModel::MessageLogModel(QObject *parent)
    : QAbstractTableModel(parent), m_store(std::make_unique<Store>())
{}

MessageLogModel::~MessageLogModel() = default;

int MessageLogModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : m_publishedRows;
}

int MessageLogModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : kColumns;
}

QVariant MessageLogModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_publishedRows)
        return QVariant();
    switch (role) {
    case Qt::DisplayRole:
    case Qt::EditRole:
        return cellText(index.row(), index.column());
    case Qt::TextAlignmentRole:
        return int(Qt::AlignCenter);
    case Qt::ToolTipRole: {
        const qint64 time = timeUs(index.row());
        if (index.column() == 0 && time != 0)
            return timeOfDayText(time);
        if (index.column() == kCrcColumn)
            return crcToolTip(index.row());
        return QVariant();
    }
    case CrcCheckRole:
        return int(rowAt(index.row()).crcCheck);
    default:
        return QVariant();
    }
}

bool MessageLogModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    if (!index.isValid() || index.row() >= m_publishedRows || role != Qt::EditRole)
        return false;
    m_edits.insert(editKey(index.row(), index.column()), value.toString());
    emit dataChanged(index, index, {Qt::DisplayRole, Qt::EditRole});
    return true;
}

Qt::ItemFlags MessageLogModel::flags(const QModelIndex &index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    return Qt::ItemIsSelectable | Qt::ItemIsEditable | Qt::ItemIsEnabled;
}

QVariant MessageLogModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 &&
        section < m_headers.size())
        return m_headers.at(section);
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

MessageLogModel::Row *MessageLogModel::beginRow(int row, Kind kind, bool crcEnabled, qint64 timeUs)
{
    if (row < 0 || row >= m_rowCount)
        return nullptr;
    m_store->ensureRows(row + 1);
    Row &r = m_store->row(row);
    r.timeUs = quint64(qMax<qint64>(timeUs, 1)); // 0 marks an empty row
    r.kind = quint64(kind);
    r.crc = crcEnabled ? 1 : 0;
    r.textual = 0;
    r.crcCheck = quint64(codec::CrcVerdict::NotJudged);
    r.offset = 0;
    r.size = 0;

    // The cells this row writes replace what the user typed there; with the CRC off the CRC
    // cell is not written.
    const bool writesCrc = kind != Kind::Unframed && crcEnabled;
    if (!m_edits.isEmpty()) {
        for (int column = 0; column < kColumns; ++column) {
            const bool written = kind == Kind::Unframed ? (column == 0 || column == kDataColumn)
                                                        : (column < kColumns - 1 || writesCrc);
            if (written)
                m_edits.remove(editKey(row, column));
        }
    }
    return &r;
}

bool MessageLogModel::storeBytes(Row &r, const QByteArray &bytes)
{
    if (bytes.size() > kMaxStoredBytes)
        return false;
    r.offset = quint64(m_store->append(bytes.constData(), bytes.size()));
    r.size = quint64(bytes.size());
    return true;
}

void MessageLogModel::keepAsText(int row, Kind kind, const MessageCells &cells,
                                 const QString &dataText)
{
    // Too long for a row's size field (more than 16 MiB): its cells are kept as text.
    m_edits.insert(editKey(row, 0), typeText(kind));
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
    if (row < m_publishedRows) {
        m_changedFirst = m_changedFirst < 0 ? row : qMin(m_changedFirst, row);
        m_changedLast = qMax(m_changedLast, row);
    }
}

void MessageLogModel::setRow(int row, Kind kind, const QByteArray &bytes, bool crcEnabled,
                             qint64 timeUs)
{
    Row *r = beginRow(row, kind, crcEnabled, timeUs);
    if (!r)
        return;
    if (kind == Kind::Receive && crcEnabled)
        r->crcCheck = quint64(codec::checkReceivedCrc(bytes).verdict);
    if (!storeBytes(*r, bytes)) {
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
    Row *r = beginRow(row, kind, crcEnabled, timeUs);
    if (!r)
        return;
    r->textual = 1;
    const QByteArray utf16(reinterpret_cast<const char *>(text.utf16()), text.size() * 2);
    if (!storeBytes(*r, utf16))
        keepAsText(row, kind, messageCellsOfText(text, crcEnabled), text);
    markChanged(row);
}

void MessageLogModel::clearCells()
{
    m_store = std::make_unique<Store>();
    m_edits.clear();
    m_changedFirst = -1;
    m_changedLast = -1;
    if (m_publishedRows > 0)
        emit dataChanged(index(0, 0), index(m_publishedRows - 1, kColumns - 1));
}

void MessageLogModel::publish()
{
    if (m_rowCount > m_publishedRows) {
        beginInsertRows(QModelIndex(), m_publishedRows, m_rowCount - 1);
        m_publishedRows = m_rowCount;
        endInsertRows();
    }
    if (m_changedFirst >= 0) {
        const int first = m_changedFirst;
        const int last = m_changedLast;
        m_changedFirst = m_changedLast = -1;
        emit dataChanged(index(first, 0), index(last, kColumns - 1));
    }
}

const MessageLogModel::Row &MessageLogModel::rowAt(int row) const
{
    static const Row empty{};
    if (row < 0 || row >= m_store->rowCount)
        return empty;
    return m_store->row(row);
}

MessageLogModel::Kind MessageLogModel::kind(int row) const
{
    return Kind(rowAt(row).kind);
}

qint64 MessageLogModel::timeUs(int row) const
{
    return qint64(rowAt(row).timeUs);
}

QString MessageLogModel::loggedText(const Row &row) const
{
    const QByteArray bytes = m_store->bytes(row);
    if (row.textual)
        return QString(reinterpret_cast<const QChar *>(bytes.constData()), bytes.size() / 2);
    return codec::hexBytes(bytes);
}

MessageCells MessageLogModel::cellsOf(const Row &row) const
{
    if (row.textual)
        return messageCellsOfText(loggedText(row), row.crc);
    return messageCells(m_store->bytes(row), row.crc);
}

QString MessageLogModel::computedCell(const Row &row, int column) const
{
    const Kind k = Kind(row.kind);
    if (k == Kind::Empty)
        return QString();
    if (column == 0)
        return typeText(k);
    if (k == Kind::Unframed)
        return column == kDataColumn ? loggedText(row) : QString();
    if (column == kColumns - 1 && !row.crc)
        return QString(); // the CRC cell is not written with the CRC off
    const MessageCells cells = cellsOf(row);
    switch (column) {
    case 1:
        return cells.header;
    case 2:
        return cells.length;
    case 3:
        return cells.order;
    case 4:
        return cells.data;
    default:
        return cells.crc;
    }
}

bool MessageLogModel::hasEdit(int row, int column) const
{
    return !m_edits.isEmpty() && m_edits.contains(editKey(row, column));
}

QString MessageLogModel::cellText(int row, int column) const
{
    if (row < 0 || row >= m_rowCount || column < 0 || column >= kColumns)
        return QString();
    if (hasEdit(row, column))
        return m_edits.value(editKey(row, column));
    return computedCell(rowAt(row), column);
}

QStringList MessageLogModel::rowTexts(int row) const
{
    QStringList texts;
    texts.reserve(kColumns);
    const Row &r = rowAt(row);
    const Kind k = Kind(r.kind);
    if (k == Kind::Send || k == Kind::Receive) {
        const MessageCells cells = cellsOf(r);
        texts << typeText(k) << cells.header << cells.length << cells.order << cells.data
              << (r.crc ? cells.crc : QString());
    } else {
        for (int column = 0; column < kColumns; ++column)
            texts << computedCell(r, column);
    }
    if (!m_edits.isEmpty() && row >= 0 && row < m_rowCount) {
        for (int column = 0; column < kColumns; ++column) {
            const auto edit = m_edits.constFind(editKey(row, column));
            if (edit != m_edits.constEnd())
                texts[column] = *edit;
        }
    }
    return texts;
}

QString MessageLogModel::logLine(int row) const
{
    return messageLogLine(rowTexts(row));
}

codec::CrcCheck MessageLogModel::crcCheck(int row) const
{
    const Row &r = rowAt(row);
    if (codec::CrcVerdict(r.crcCheck) == codec::CrcVerdict::NotJudged)
        return {};
    return codec::checkReceivedCrc(m_store->bytes(r));
}

QVariant MessageLogModel::crcToolTip(int row) const
{
    if (codec::CrcVerdict(rowAt(row).crcCheck) != codec::CrcVerdict::Bad)
        return QVariant();
    return QStringLiteral("CRC should be %1")
        .arg(QLatin1String(codec::crcCellDigits(crcCheck(row).expected)));
}

QString MessageLogModel::captureLine(int row) const
{
    const bool crcBad = codec::CrcVerdict(rowAt(row).crcCheck) == codec::CrcVerdict::Bad;
    return files::captureLine(isoTimeText(timeUs(row)), logLine(row), crcBad);
}

bool MessageLogModel::isEdited(int row) const
{
    if (m_edits.isEmpty())
        return false;
    for (int column = 0; column < kColumns; ++column) {
        if (m_edits.contains(editKey(row, column)))
            return true;
    }
    return false;
}

void MessageLogModel::appendFramedLine(QByteArray &buffer, const Row &row, QByteArray &frame,
                                       QByteArray &text) const
{
    // A frame with every field of its own is cut where the log's cells cut it (hexTextCuts),
    // and the line is written straight as bytes: the hex text with a blank at each cut. With
    // the CRC off the last cut is the text's end, so the empty CRC cell follows Data's blank.
    const int n = int(row.size);
    m_store->bytesInto(row, &frame);
    buffer.append(Kind(row.kind) == Kind::Send ? "Send " : "Receive ");
    const int start = buffer.size();
    buffer.resize(start + 3 * n + 5);
    text.resize(3 * n);
    appendHex(text.data(), frame.constData(), n);
    const char *t = text.constData();
    const std::array<int, 4> cuts = hexTextCuts(n, row.crc);
    int from = 0;
    char *out = buffer.data() + start;
    for (const int cut : cuts) {
        std::memcpy(out, t + from, size_t(cut - from));
        out += cut - from;
        *out++ = ' ';
        from = cut;
    }
    std::memcpy(out, t + from, size_t(3 * n - from));
    out += 3 * n - from;
    *out++ = '\n';
    buffer.resize(int(out - buffer.constData()));
}

bool MessageLogModel::writeLog(QIODevice *device, int count) const
{
    QTextCodec *codec = QTextCodec::codecForLocale();
    const bool plainBytes = localeIsAsciiCompatible(codec);
    QTextEncoder encoder(codec, QTextCodec::IgnoreHeader);
    count = qMin(count, m_rowCount);

    QByteArray buffer;
    constexpr int kFlushAt = 1 << 20;
    buffer.reserve(kFlushAt + 4096);
    auto flush = [&] {
        if (buffer.isEmpty())
            return true;
        const bool ok = device->write(buffer) == buffer.size();
        buffer.clear();
        return ok;
    };

    QByteArray frame;
    QByteArray text;
    for (int i = 0; i < count; ++i) {
        const Row &row = rowAt(i);
        const Kind k = Kind(row.kind);
        const bool asBytes = plainBytes && !isEdited(i);
        if (asBytes && !row.textual && (k == Kind::Send || k == Kind::Receive) &&
            row.size >= codec::kSmallestFieldedFrame)
            appendFramedLine(buffer, row, frame, text);
        else if (asBytes && k == Kind::Empty)
            buffer.append("     \n");
        else
            buffer.append(encoder.fromUnicode(logLine(i) + QLatin1Char('\n')));
        if (buffer.size() >= kFlushAt && !flush())
            return false;
    }
    return flush();
}

qint64 MessageLogModel::storageBytes() const
{
    return qint64(m_store->blocks.size()) * kRowsPerBlock * qint64(sizeof(Row)) +
           qint64(m_store->chunks.size()) * kBytesPerChunk;
}

QString MessageLogModel::timeOfDayText(qint64 timeUs)
{
    const QDateTime time = QDateTime::fromMSecsSinceEpoch(timeUs / 1000);
    return time.toString(QStringLiteral("HH:mm:ss.")) +
           QStringLiteral("%1").arg(timeUs % 1000000, 6, 10, QLatin1Char('0'));
}

QString MessageLogModel::isoTimeText(qint64 timeUs)
{
    // Local time and its offset take a while to work out; rows come many a second.
    static qint64 cachedSecond = -1;
    static QString cachedPrefix;
    static QString cachedOffset;
    const qint64 second = timeUs / 1000000;
    if (second != cachedSecond) {
        const QDateTime time = QDateTime::fromSecsSinceEpoch(second);
        cachedPrefix = time.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss."));
        const int offset = time.offsetFromUtc();
        cachedOffset = QStringLiteral("%1%2:%3")
                           .arg(offset < 0 ? QLatin1Char('-') : QLatin1Char('+'))
                           .arg(qAbs(offset) / 3600, 2, 10, QLatin1Char('0'))
                           .arg(qAbs(offset) / 60 % 60, 2, 10, QLatin1Char('0'));
        cachedSecond = second;
    }
    return cachedPrefix + QStringLiteral("%1").arg(timeUs % 1000000, 6, 10, QLatin1Char('0')) +
           cachedOffset;
}

QString MessageLogModel::typeText(Kind kind)
{
    switch (kind) {
    case Kind::Send:
        return QStringLiteral("Send");
    case Kind::Receive:
    case Kind::Unframed:
        return QStringLiteral("Receive");
    case Kind::Empty:
        break;
    }
    return QString();
}

} // namespace files
