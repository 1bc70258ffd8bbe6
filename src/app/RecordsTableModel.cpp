#include "app/RecordsTableModel.h"

#include "process/TableDescriptor.h"

#include <QElapsedTimer>
#include <algorithm>
#include <map>
#include <set>

namespace varnel::app {

namespace {
constexpr int kRecordsRefreshMs = 60;
constexpr qint64 kFilterSliceMs = 10;          // time filtered per turn of the event loop, on any machine
constexpr std::size_t kFilterClockEvery = 256; // rows between two looks at the clock
} // namespace

RecordsTableModel::RecordsTableModel(CVarnelStatic& view, QObject* parent)
    : QAbstractTableModel(parent), m_view(view),
      m_refresh(view, kRecordsRefreshMs, [this] { Refresh(); },
                [this] {
                    // Runs on the worker for every row: two short locks, no GUI work.
                    const std::size_t rows = m_view.GetItemCount();
                    const std::size_t columns = m_view.ColumnCount();
                    if (rows < m_nSeenRows.exchange(rows) || columns != m_nSeenColumns.exchange(columns))
                        m_bLayoutChanged = true;
                })
{
    Reset(true);
}

void RecordsTableModel::Reset(bool takeColumns)
{
    beginResetModel();
    if (takeColumns)
    {
        m_vColumns.clear();
        for (const std::u16string& c : m_view.Columns())
            m_vColumns.push_back(QString::fromStdU16String(c));
    }
    m_nTaken = 0;
    m_vMatches.clear();
    endResetModel();
}

void RecordsTableModel::Refresh()
{
    const std::vector<std::u16string> columns = m_view.Columns();
    bool columnsChanged = columns.size() != m_vColumns.size();
    for (std::size_t i = 0; !columnsChanged && i < columns.size(); ++i)
        columnsChanged = QString::fromStdU16String(columns[i]) != m_vColumns[i];
    const bool layoutChanged = m_bLayoutChanged.exchange(false);
    if (columnsChanged || layoutChanged || m_view.GetItemCount() < m_nTaken)
    {
        Reset(true);
        emit ListRestarted();
    }
    TakeNewRows();
    if (rowCount() > 0)
        emit dataChanged(index(0, 0), index(rowCount() - 1, columnCount() - 1), {Qt::DisplayRole});
    emit PresentationChanged();
    // Streaming rows bring their own notifications; only a filter pass left unfinished goes on here.
    if (m_bFiltering && HasPendingWork())
        m_refresh.Schedule(0);
}

bool RecordsTableModel::HasPendingWork() const { return m_nTaken < m_view.GetItemCount(); }

void RecordsTableModel::TakeNewRows()
{
    const std::size_t total = m_view.GetItemCount();
    if (total <= m_nTaken)
        return;
    if (!m_bFiltering)
    {
        // New rows of the list go in below the first one (display row 1), newest first.
        const std::size_t added = total - m_nTaken;
        const int first = m_nTaken == 0 ? 0 : 1;
        beginInsertRows({}, first, first + static_cast<int>(added) - 1);
        m_nTaken = total;
        endInsertRows();
        return;
    }
    std::vector<std::size_t> found;
    QElapsedTimer slice;
    slice.start();
    std::size_t end = m_nTaken;
    while (end < total)
    {
        if (Matches(m_view.Row(end)))
            found.push_back(end);
        ++end;
        if (end % kFilterClockEvery == 0 && slice.elapsed() >= kFilterSliceMs)
            break;
    }
    const bool hadFirst = !m_vMatches.empty() && m_vMatches.front() == 0;
    if (!found.empty())
    {
        const int first = hadFirst ? 1 : 0;
        beginInsertRows({}, first, first + static_cast<int>(found.size()) - 1);
        m_vMatches.insert(m_vMatches.end(), found.begin(), found.end());
        m_nTaken = end;
        endInsertRows();
    }
    else
        m_nTaken = end;
}

bool RecordsTableModel::Matches(const std::vector<std::u16string>& row) const
{
    for (const std::u16string& cell : row)
        if (QStringView(cell).contains(m_strFilter, Qt::CaseInsensitive))
            return true;
    return false;
}

void RecordsTableModel::SetFilter(const QString& text)
{
    if (text == m_strFilter)
        return;
    m_strFilter = text;
    m_bFiltering = !text.isEmpty();
    Reset(false);
    TakeNewRows();
    if (m_bFiltering && HasPendingWork())
        m_refresh.Schedule(0);
}

std::size_t RecordsTableModel::DecodingIndex(int displayRow) const
{
    const auto row = static_cast<std::size_t>(displayRow);
    if (!m_bFiltering)
        return row == 0 ? 0 : m_nTaken - row; // the list's display order (as CVarnelStatic::DisplayRow)
    const std::size_t n = m_vMatches.size();
    const bool hasFirst = n > 0 && m_vMatches.front() == 0;
    if (hasFirst)
        return row == 0 ? 0 : m_vMatches[n - row];
    return m_vMatches[n - 1 - row];
}

int RecordsTableModel::rowCount(const QModelIndex& parent) const
{
    if (parent.isValid())
        return 0;
    return static_cast<int>(m_bFiltering ? m_vMatches.size() : m_nTaken);
}

int RecordsTableModel::columnCount(const QModelIndex& parent) const
{
    // The table's columns and, as in the list, one empty wide column after them.
    return parent.isValid() ? 0 : static_cast<int>(m_vColumns.size()) + 1;
}

QVariant RecordsTableModel::data(const QModelIndex& index, int role) const
{
    if (role != Qt::DisplayRole || !index.isValid() || index.row() >= rowCount())
        return {};
    const auto column = static_cast<std::size_t>(index.column());
    if (column >= m_vColumns.size())
        return QString();
    const std::vector<std::u16string> row = m_view.Row(DecodingIndex(index.row()));
    return column < row.size() ? QString::fromStdU16String(row[column]) : QString();
}

QVariant RecordsTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (role != Qt::DisplayRole)
        return {};
    if (orientation == Qt::Vertical)
        return section + 1;
    return static_cast<std::size_t>(section) < m_vColumns.size() ? m_vColumns[section] : QString();
}

QString RecordsTableModel::ColumnName(int column) const
{
    if (column < 0 || column >= TableColumnCount())
        return {};
    QString name = m_vColumns[static_cast<std::size_t>(column)];
    const QString marker = QString::fromStdU16String(kPkMarkerText);
    if (name.endsWith(marker))
        name.chop(marker.size());
    return name.trimmed();
}

std::vector<std::u16string> RecordsTableModel::ShownRow(int displayRow) const
{
    if (displayRow < 0 || displayRow >= rowCount())
        return {};
    return m_view.Row(DecodingIndex(displayRow));
}

QString RecordsTableModel::CopyText(const QModelIndexList& cells) const
{
    std::map<int, std::map<int, QString>> byRow;
    std::set<int> columns;
    for (const QModelIndex& cell : cells)
        if (cell.isValid() && cell.column() < TableColumnCount())
        {
            byRow[cell.row()][cell.column()] = data(cell).toString();
            columns.insert(cell.column());
        }
    if (byRow.empty())
        return {};
    QStringList header;
    for (int column : columns)
        header << ColumnName(column);
    QStringList lines{header.join(QLatin1Char('\t'))};
    for (const auto& [row, texts] : byRow)
    {
        QStringList fields;
        for (int column : columns)
        {
            const auto text = texts.find(column);
            fields << (text == texts.end() ? QString() : text->second);
        }
        lines << fields.join(QLatin1Char('\t'));
    }
    return lines.join(QLatin1Char('\n'));
}

} // namespace varnel::app
