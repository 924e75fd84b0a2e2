// The log's filter: the rows its views show when only some kinds of row are wanted. The log
// keeps recording every row; only the views' rows go through the filter.
#include "files/messagelogmodel.h"

#include "files/logsearch.h"

#include <algorithm>

namespace files {

int MessageLogModel::viewRowOf(int logRow) const
{
    if (logRow < 0 || logRow >= m_publishedRows)
        return -1;
    if (m_filter == RowFilter::All)
        return logRow;
    const auto at = std::lower_bound(m_shown.cbegin(), m_shown.cend(), logRow);
    return at != m_shown.cend() && *at == logRow ? int(at - m_shown.cbegin()) : -1;
}

void MessageLogModel::passingRows(int from, int to, QVector<int> *rows) const
{
    QByteArray scratch;
    for (int row = from; row < to; ++row) {
        if (rowPasses(m_filter, storedRow(row, &scratch)))
            rows->append(row);
    }
}

void MessageLogModel::setFilter(RowFilter filter)
{
    if (filter == m_filter)
        return;
    // Rows that came since the last publish are published with the rest.
    m_changedFirst = m_changedLast = -1;
    beginResetModel();
    m_filter = filter;
    m_publishedRows = m_rowCount;
    m_shown.clear();
    m_shown.squeeze();
    if (filter != RowFilter::All)
        passingRows(0, m_publishedRows, &m_shown);
    endResetModel();
}

void MessageLogModel::publishFiltered(int changedFirst, int changedLast)
{
    if (changedFirst >= 0) {
        // Rows logged again (after a clear) may come into the filter or leave it: their part
        // of the shown rows is put right.
        const auto begin = std::lower_bound(m_shown.begin(), m_shown.end(), changedFirst);
        const auto end = std::upper_bound(begin, m_shown.end(), changedLast);
        const int from = int(begin - m_shown.begin());
        const int before = int(end - begin);
        QVector<int> now;
        passingRows(changedFirst, changedLast + 1, &now);
        if (now.size() == before && std::equal(now.cbegin(), now.cend(), begin)) {
            if (before > 0)
                emit dataChanged(index(from, 0), index(from + before - 1, kColumns - 1));
        } else {
            if (before > 0) {
                beginRemoveRows(QModelIndex(), from, from + before - 1);
                m_shown.erase(m_shown.begin() + from, m_shown.begin() + from + before);
                endRemoveRows();
            }
            if (!now.isEmpty()) {
                beginInsertRows(QModelIndex(), from, from + now.size() - 1);
                m_shown.insert(from, now.size(), 0);
                std::copy(now.cbegin(), now.cend(), m_shown.begin() + from);
                endInsertRows();
            }
        }
    }
    if (m_rowCount > m_publishedRows) {
        QVector<int> added;
        passingRows(m_publishedRows, m_rowCount, &added);
        m_publishedRows = m_rowCount;
        if (!added.isEmpty()) {
            beginInsertRows(QModelIndex(), m_shown.size(), m_shown.size() + added.size() - 1);
            m_shown += added;
            endInsertRows();
        }
    }
}

} // namespace files
