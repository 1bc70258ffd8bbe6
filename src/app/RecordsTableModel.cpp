/*
 * A table model over the CVarnelStatic list, which a worker fills while decoding. A refresh helper
 * calls Refresh on the GUI thread; Refresh resets the model when the columns change or the list
 * shrinks, then takes the new rows. Three mappings turn a display row into a decoding index: the
 * list's own order (row 0, then the live rows newest first, then the deleted rows as they came);
 * the filter's matches in m_vMatches, backed by one bit per checked row; and a sort result in
 * m_vSorted, or m_vShown while filtering. The filter runs in time slices on the GUI thread.
 * Sorting runs on a worker thread whose result comes back queued, tagged with a generation, and is
 * applied through ChangeLayout so that persistent indexes follow their rows.
 */
#include "app/RecordsTableModel.h"

#include "app/RecordsSort.h"
#include "platform/TextConvert.h"
#include "engine/PrimaryKeyMarker.h"

#include <QColor>
#include <QElapsedTimer>
#include <algorithm>
#include <map>
#include <set>
#include <unordered_map>

namespace varnel::app {

namespace {
constexpr int kRecordsRefreshMs = 60;
constexpr qint64 kFilterSliceMs = 10;          // time filtered per turn of the event loop, on any machine
// Reading the clock only every 256 rows keeps its cost out of the per-row loop.
constexpr std::size_t kFilterClockEvery = 256; // rows between two looks at the clock
constexpr qint64 kResortEveryMs = 2000;        // rows arriving under a sort are sorted in this often
constexpr QRgb kDeletedRowBackground = 0xFFF6D5D5; // carved deleted rows: a pale red

bool IsAscii(const QString& text)
{
    // True for empty text as well; every UTF-16 unit must be below 0x80.
    return std::all_of(text.begin(), text.end(), [](QChar c) { return c.unicode() < 0x80; });
}

// ASCII needle in UTF-8 bytes, ignoring the case of ASCII letters (bytes of other characters are
// all above 0x7F and never match).
bool ContainsAscii(std::string_view hay, const std::string& lowerNeedle)
{
    if (lowerNeedle.size() > hay.size())
        return false;
    // Only the haystack is lowered, because the needle arrives already in lower case.
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    return std::search(hay.begin(), hay.end(), lowerNeedle.begin(), lowerNeedle.end(),
                       [&](char a, char b) { return lower(a) == b; }) != hay.end();
}

} // namespace

RecordsTableModel::RecordsTableModel(CVarnelStatic& view, QObject* parent)
    : QAbstractTableModel(parent), m_view(view),
      m_refresh(view, kRecordsRefreshMs, [this] { Refresh(); },
                [this] {
                    // Runs on the worker for every row: two short locks, no GUI work.
                    const std::size_t rows = m_view.GetItemCount();
                    const std::size_t columns = m_view.ColumnCount();
                    // exchange stores the new count and returns the old one: fewer rows than last
                    // time, or another column count, marks a layout change, which Refresh turns
                    // into a reset.
                    if (rows < m_nSeenRows.exchange(rows) || columns != m_nSeenColumns.exchange(columns))
                        m_bLayoutChanged = true;
                })
{
    // The resort clock starts here, so the first resort of streaming rows waits kResortEveryMs
    // from construction.
    m_sinceSortPass.start();
    Reset(true);
}

RecordsTableModel::~RecordsTableModel() { StopSortPass(); }

void RecordsTableModel::Reset(bool takeColumns)
{
    beginResetModel();
    if (takeColumns)
    {
        m_vColumns.clear();
        for (const std::u16string& c : m_view.Columns())
            m_vColumns.push_back(QString::fromStdU16String(c));
        // Another list: its rows get the list's own order, and nothing of the last one is kept.
        StopSortPass();
        m_nSortColumn = -1;
        // Swapping with an empty vector frees the memory, which clear would keep for millions of
        // rows.
        std::vector<std::uint32_t>().swap(m_vSorted);
    }
    // Every row is taken again from decoding index 0 on the following TakeNewRows.
    m_nTaken = 0;
    m_nFirstDeleted = CVarnelStatic::kNoDeletedRows;
    m_nChecked = 0;
    std::vector<bool>().swap(m_vMatchBits);
    std::vector<std::uint32_t>().swap(m_vMatches);
    std::vector<std::uint32_t>().swap(m_vShown);
    m_nShownUpTo = 0;
    // The rows come again in the list's order; a sort already made applies once they are all there.
    m_bSortedView = false;
    // With a sort column and a result, that order is marked pending; AdvanceSortedRows applies it
    // once the rows it covers are back.
    m_bOrderPending = Sorted() && !m_vSorted.empty();
    endResetModel();
    if (takeColumns)
        emit SortApplied();
}

void RecordsTableModel::Refresh()
{
    const std::vector<std::u16string> columns = m_view.Columns();
    bool columnsChanged = columns.size() != m_vColumns.size();
    // Columns are compared text by text, so a renamed column also causes a reset.
    for (std::size_t i = 0; !columnsChanged && i < columns.size(); ++i)
        columnsChanged = QString::fromStdU16String(columns[i]) != m_vColumns[i];
    const bool layoutChanged = m_bLayoutChanged.exchange(false);
    // A list with fewer items than already taken has restarted, so everything is taken again.
    if (columnsChanged || layoutChanged || m_view.GetItemCount() < m_nTaken)
    {
        Reset(true);
        emit ListRestarted();
    }
    TakeNewRows();
    // Every shown cell's display text is refreshed on each turn.
    if (rowCount() > 0)
        emit dataChanged(index(0, 0), index(rowCount() - 1, columnCount() - 1), {Qt::DisplayRole});
    emit PresentationChanged();
    // Rows taken beyond those sorted are sorted in at most once per kResortEveryMs: after 500 ms
    // the refresh is rescheduled 1500 ms later.
    if (Sorted() && !IsSorting() && m_nTaken > m_vSorted.size())
    {
        if (m_sinceSortPass.hasExpired(kResortEveryMs))
            StartSortPass();
        else // also when no row comes any more
            m_refresh.Schedule(static_cast<int>(kResortEveryMs - m_sinceSortPass.elapsed()));
    }
    // Streaming rows bring their own notifications; only a filter pass left unfinished goes on here.
    if (m_bFiltering && m_nChecked < m_nTaken)
        m_refresh.Schedule(0);
}

bool RecordsTableModel::HasPendingRows() const
{
    // Rows are pending while the list has more than were taken, or while taken rows are not yet
    // filtered.
    return m_nTaken < m_view.GetItemCount() || (m_bFiltering && m_nChecked < m_nTaken);
}

bool RecordsTableModel::HasPendingWork() const
{
    // Work is also pending while a sort pass runs or while a sort result waits to be applied.
    return HasPendingRows() || IsSorting() || (Sorted() && m_bOrderPending);
}

void RecordsTableModel::TakeNewRows()
{
    const std::size_t total = m_view.GetItemCount();
    // Read after the count: deleted rows are marked as such before the first of them is added.
    m_nFirstDeleted = m_view.FirstDeletedRow();
    if (total > m_nTaken)
    {
        if (m_bFiltering)
            m_nTaken = total; // shown once filtered
        else
        {
            // The list's order: new live rows go in below the first one (display row 1), newest first;
            // deleted rows go below all of them. Sorted: below the sorted rows, until the next pass
            // sorts them in.
            const std::size_t live = std::min(total, m_nFirstDeleted);
            if (live > m_nTaken)
                InsertShownRows(m_bSortedView ? static_cast<int>(m_nTaken) : (m_nTaken == 0 ? 0 : 1), live - m_nTaken);
            InsertShownRows(static_cast<int>(m_nTaken), total - m_nTaken);
        }
    }
    if (m_bFiltering && m_nChecked < m_nTaken)
    {
        // found holds the new matches in ascending decoding order.
        const std::vector<std::uint32_t> found = FilterSlice(m_nTaken);
        if (!m_bSortedView && !found.empty())
        {
            // Live matches are all found before the first deleted one: each part is one block.
            const auto firstDeleted = std::lower_bound(found.begin(), found.end(), m_nFirstDeleted,
                                                       [](std::uint32_t d, std::size_t f) { return d < f; });
            if (firstDeleted != found.begin())
            {
                const bool hadFirst = !m_vMatches.empty() && m_vMatches.front() == 0;
                // With matches {0,4} shown and live matches {7,9} found, 9 and 7 go in at display
                // rows 1 and 2, newest first. Without row 0 already shown, the insertion starts at
                // row 0.
                const int first = hadFirst ? 1 : 0;
                beginInsertRows({}, first, first + static_cast<int>(firstDeleted - found.begin()) - 1);
                m_vMatches.insert(m_vMatches.end(), found.begin(), firstDeleted);
                endInsertRows();
            }
            if (firstDeleted != found.end())
            {
                // Deleted matches go below every other match, at the end.
                const int first = static_cast<int>(m_vMatches.size());
                beginInsertRows({}, first, first + static_cast<int>(found.end() - firstDeleted) - 1);
                m_vMatches.insert(m_vMatches.end(), firstDeleted, found.end());
                endInsertRows();
            }
        }
    }
    if (Sorted())
        AdvanceSortedRows();
    emit CountsChanged();
}

void RecordsTableModel::InsertShownRows(int first, std::size_t count)
{
    // A zero count is skipped, because beginInsertRows needs last >= first.
    if (count == 0)
        return;
    beginInsertRows({}, first, first + static_cast<int>(count) - 1);
    // The count rises between begin and end, so rowCount already includes the new rows when
    // endInsertRows is signalled.
    m_nTaken += count;
    endInsertRows();
}

std::vector<std::uint32_t> RecordsTableModel::FilterSlice(std::size_t total)
{
    std::vector<std::uint32_t> found;
    QElapsedTimer slice;
    slice.start();
    // resize keeps the bits of rows already checked and adds false for the new ones.
    m_vMatchBits.resize(total, false);
    while (m_nChecked < total)
    {
        // m_nChecked advances before the test, so a break leaves it at the next unchecked row.
        const std::size_t row = m_nChecked++;
        if (Matches(row))
        {
            m_vMatchBits[row] = true;
            found.push_back(static_cast<std::uint32_t>(row));
        }
        // A slice ends at the first 256-row boundary once 10 ms have passed, so it can run
        // slightly longer than kFilterSliceMs.
        if (m_nChecked % kFilterClockEvery == 0 && slice.elapsed() >= kFilterSliceMs)
            break;
    }
    return found;
}

bool RecordsTableModel::Matches(std::size_t decodingRow) const
{
    // The texts the list shows, but never a blob's placeholder nor the empty cell of NULL.
    const bool ascii = m_bAsciiFilter;
    const std::string& needle = m_strAsciiNeedle;
    bool found = false;
    m_view.VisitRow(decodingRow, [&](const PackedValue& v) {
        // After a match the remaining values are still visited, but each returns at once.
        if (found)
            return;
        switch (v.kind)
        {
        case RecoveredValue::Kind::Null:
        case RecoveredValue::Kind::Blob:
            return;
        case RecoveredValue::Kind::Text:
            found = ascii ? ContainsAscii(v.bytes, needle)
                          : QString::fromUtf8(v.bytes.data(), static_cast<qsizetype>(v.bytes.size()))
                                .contains(m_strFilter, Qt::CaseInsensitive);
            return;
        default:
            // Numbers are matched against the text DisplayText gives for them.
            found = QString::fromStdU16String(DisplayText(v.ToValue())).contains(m_strFilter, Qt::CaseInsensitive);
            return;
        }
    });
    return found;
}

bool RecordsTableModel::Kept(std::size_t decodingRow) const
{
    // Without a filter every row is kept; with one, only checked rows whose bit is set.
    return !m_bFiltering || (decodingRow < m_nChecked && m_vMatchBits[decodingRow]);
}

void RecordsTableModel::SetFilter(const QString& text)
{
    // The same text changes nothing and does not reset the model.
    if (text == m_strFilter)
        return;
    m_strFilter = text;
    m_bFiltering = !text.isEmpty();
    m_bAsciiFilter = IsAscii(text);
    // The needle is lowered once here instead of at each comparison.
    m_strAsciiNeedle = m_bAsciiFilter ? text.toLower().toStdString() : std::string();
    // Reset(false) keeps the columns and the sort result; the rows are taken again and filtering
    // restarts at row 0.
    Reset(false);
    TakeNewRows();
    if (m_bFiltering && m_nChecked < m_nTaken)
        m_refresh.Schedule(0);
}

// ---------------------------------------------------------------- sorting

void RecordsTableModel::SortBy(int column, Qt::SortOrder order)
{
    // A column past the table's columns, such as the trailing empty one, or a negative one, clears
    // the sort.
    if (column >= TableColumnCount())
        column = -1;
    // The same column in the same order, or clearing an order already cleared, does nothing.
    if (column == m_nSortColumn && (column < 0 || order == m_eSortOrder))
        return;
    StopSortPass();
    if (column < 0)
    {
        // Back to the list's own order: the same rows, the filter's matches in ascending order.
        auto clear = [this] {
            m_nSortColumn = -1;
            m_bSortedView = false;
            m_bOrderPending = false;
            std::vector<std::uint32_t>().swap(m_vSorted);
            std::vector<std::uint32_t>().swap(m_vShown);
            m_vMatches.clear();
            // The matches are rebuilt from the bits in ascending decoding order, as the unsorted
            // filtered mapping needs.
            if (m_bFiltering)
                for (std::size_t d = 0; d < m_nChecked; ++d)
                    if (m_vMatchBits[d])
                        m_vMatches.push_back(static_cast<std::uint32_t>(d));
        };
        // Only a view already shown sorted needs a layout change; otherwise the rows are in the
        // list's order already and only the sort state is dropped.
        if (m_bSortedView)
            ChangeLayout(clear);
        else
        {
            m_nSortColumn = -1;
            m_bOrderPending = false;
            std::vector<std::uint32_t>().swap(m_vSorted);
        }
        emit SortApplied();
        emit CountsChanged();
        return;
    }
    // The rows stay where they are until the sort has run.
    m_nSortColumn = column;
    m_eSortOrder = order;
    StartSortPass();
    emit SortApplied();
}

void RecordsTableModel::StartSortPass()
{
    StopSortPass();
    // The chunk snapshot is taken on the GUI thread, and the sort covers exactly the rows [0,
    // m_nTaken) taken so far.
    SortRequest request{m_view.Snapshot(), m_nTaken, static_cast<std::size_t>(m_nSortColumn),
                        m_eSortOrder == Qt::DescendingOrder, m_nFirstDeleted};
    // The pass carries this generation; FinishSortPass drops a result from any other one.
    const int generation = ++m_nSortGeneration;
    m_bCancelSort = false;
    // The thread uses this, so the destructor's StopSortPass joins it before the model goes away.
    m_sortThread = std::thread([this, request = std::move(request), generation] {
        std::vector<std::uint32_t> order = SortRows(request, m_bCancelSort);
        // A cancelled pass posts nothing; StopSortPass is the one that joins it.
        if (m_bCancelSort)
            return; // whoever cancelled waits for this thread
        // The result is posted to the GUI thread, and the worker ends without waiting for it to be
        // applied.
        QMetaObject::invokeMethod(
            this, [this, order = std::move(order), generation]() mutable { FinishSortPass(std::move(order), generation); },
            Qt::QueuedConnection);
    });
}

void RecordsTableModel::StopSortPass()
{
    // The generation rises even with no thread running, so a result already posted is dropped.
    ++m_nSortGeneration; // a result already on its way is dropped
    if (!m_sortThread.joinable())
        return;
    // The flag makes SortRows return at its next check, so the join waits for at most one check.
    m_bCancelSort = true;
    m_sortThread.join();
}

void RecordsTableModel::FinishSortPass(std::vector<std::uint32_t> order, int generation)
{
    if (generation != m_nSortGeneration)
        return;
    // The worker ends right after posting, so the join waits at most for its return.
    m_sortThread.join();
    // The resort clock restarts, so streaming rows wait kResortEveryMs for the next pass.
    m_sinceSortPass.start();
    if (!Sorted())
        return;
    if (!m_bFiltering)
    {
        // The same rows in the new order: those sorted, then those that came after the pass's snapshot.
        ChangeLayout([this, &order] {
            m_vSorted = std::move(order);
            m_bSortedView = true;
            m_bOrderPending = false;
        });
    }
    else
    {
        // Filtered, the order applies once the filter has been through the rows it sorted.
        m_vSorted = std::move(order);
        // Filtered, the order waits until m_nChecked reaches the rows it sorted, and
        // AdvanceSortedRows applies it then.
        m_bOrderPending = true;
        AdvanceSortedRows();
    }
    emit SortApplied();
}

std::vector<std::uint32_t> RecordsTableModel::SortedKeptRows(std::size_t limit) const
{
    // With sorted [2,0,1], limit 5 and matches {0,2,4}, the result is [2,0,4]: the sorted rows
    // kept, then the unsorted rows kept, in decoding order.
    std::vector<std::uint32_t> rows;
    for (std::uint32_t d : m_vSorted)
        if (Kept(d))
            rows.push_back(d);
    for (std::size_t d = m_vSorted.size(); d < limit; ++d)
        if (Kept(d))
            rows.push_back(static_cast<std::uint32_t>(d));
    return rows;
}

void RecordsTableModel::AdvanceSortedRows()
{
    const std::size_t limit = m_bFiltering ? m_nChecked : m_nTaken;
    // Sorted and filtered, new matches past m_nShownUpTo are appended below the rows already
    // shown.
    if (m_bSortedView && m_bFiltering)
    {
        std::vector<std::uint32_t> added;
        for (std::size_t d = m_nShownUpTo; d < limit; ++d)
            if (Kept(d))
                added.push_back(static_cast<std::uint32_t>(d));
        m_nShownUpTo = std::max(m_nShownUpTo, limit);
        if (!added.empty())
        {
            const int first = static_cast<int>(m_vShown.size());
            beginInsertRows({}, first, first + static_cast<int>(added.size()) - 1);
            m_vShown.insert(m_vShown.end(), added.begin(), added.end());
            endInsertRows();
        }
    }
    // The order is applied only when it is pending, when every row it sorted has been reached and
    // when no pass is running.
    if (!m_bOrderPending || limit < m_vSorted.size() || IsSorting())
        return;
    ChangeLayout([this, limit] {
        if (m_bFiltering)
        {
            m_vShown = SortedKeptRows(limit);
            m_nShownUpTo = limit;
        }
        m_bSortedView = true;
        m_bOrderPending = false;
    });
}

template <typename Change>
void RecordsTableModel::ChangeLayout(Change&& change)
{
    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    const QModelIndexList before = persistentIndexList();
    std::vector<std::size_t> rows;
    // Each persistent index is remembered by its decoding index, which stays valid across the
    // change.
    for (const QModelIndex& index : before)
        rows.push_back(DecodingIndex(index.row()));
    change();
    // One pass over the rows finds the new places (a bit per row keeps the pass cheap for millions).
    std::unordered_map<std::size_t, int> now;
    // One bit per decoding row marks the wanted rows, so the scan over every display row needs no
    // map lookup for rows that no index uses.
    std::vector<bool> wanted(m_nTaken, false);
    for (std::size_t d : rows)
    {
        now[d] = -1;
        if (d < wanted.size())
            wanted[d] = true;
    }
    // With no persistent index, the scan over every row is skipped.
    const int count = now.empty() ? 0 : rowCount();
    for (int r = 0; r < count; ++r)
    {
        const std::size_t d = DecodingIndex(r);
        if (d < wanted.size() && wanted[d])
            now[d] = r;
    }
    QModelIndexList after;
    for (int i = 0; i < before.size(); ++i)
    {
        const int row = now[rows[static_cast<std::size_t>(i)]];
        // A row that is no longer shown maps to an invalid index; the others keep their column.
        after << (row >= 0 ? index(row, before[i].column()) : QModelIndex());
    }
    changePersistentIndexList(before, after);
    emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

// ---------------------------------------------------------------- reading

std::size_t RecordsTableModel::DecodingIndex(int displayRow) const
{
    const auto row = static_cast<std::size_t>(displayRow);
    if (m_bSortedView)
    {
        if (m_bFiltering)
            return row < m_vShown.size() ? m_vShown[row] : 0;
        // Rows taken after the pass's snapshot sit below the sorted rows, where display row equals
        // decoding index: with 100 rows sorted, row 105 is decoding row 105.
        return row < m_vSorted.size() ? m_vSorted[row] : row;
    }
    // The list's display order (as CVarnelStatic::DisplayRow) over the live rows; the deleted rows
    // after them as they came.
    if (!m_bFiltering)
    {
        const std::size_t live = LiveTaken();
        // With live = 5, display rows 1,2,3,4 map to 4,3,2,1, and row 5 and beyond map to
        // themselves.
        return row == 0 || row >= live ? row : live - row;
    }
    // n counts the live matches, which come before the deleted ones in m_vMatches.
    const std::size_t n = static_cast<std::size_t>(
        std::lower_bound(m_vMatches.begin(), m_vMatches.end(), m_nFirstDeleted,
                         [](std::uint32_t d, std::size_t f) { return d < f; }) - m_vMatches.begin());
    // Deleted matches keep their order, after the live ones.
    if (row >= n)
        return m_vMatches[row];
    const bool hasFirst = m_vMatches.front() == 0;
    // With matches [0,3,5], row 0 stays at 0, row 1 gives 5 and row 2 gives 3; with [3,5], row 0
    // gives 5 and row 1 gives 3.
    if (hasFirst)
        return row == 0 ? 0 : m_vMatches[n - row];
    return m_vMatches[n - 1 - row];
}

int RecordsTableModel::rowCount(const QModelIndex& parent) const
{
    if (parent.isValid())
        return 0;
    if (m_bFiltering)
        return static_cast<int>(m_bSortedView ? m_vShown.size() : m_vMatches.size());
    // Without a filter every row taken is shown.
    return static_cast<int>(m_nTaken);
}

int RecordsTableModel::columnCount(const QModelIndex& parent) const
{
    // The table's columns and, as in the list, one empty wide column after them.
    return parent.isValid() ? 0 : static_cast<int>(m_vColumns.size()) + 1;
}

QString RecordsTableModel::CellText(std::size_t decodingRow, std::size_t column) const
{
    QString text;
    std::size_t i = 0;
    m_view.VisitRow(decodingRow, [&](const PackedValue& v) {
        // Only the value at the requested column sets the text; a row with fewer values leaves it
        // empty.
        if (i++ != column)
            return;
        if (v.kind == RecoveredValue::Kind::Text)
            text = QString::fromUtf8(v.bytes.data(), static_cast<qsizetype>(v.bytes.size()));
        else if (v.kind == RecoveredValue::Kind::Blob)
            text = QString::fromStdU16String(DisplayText(RecoveredValue::Blob({})));
        else
            text = QString::fromStdU16String(DisplayText(v.ToValue()));
    });
    return text;
}

QVariant RecordsTableModel::data(const QModelIndex& index, int role) const
{
    // Indexes beyond the current row count give no data.
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    if (role == Qt::BackgroundRole || role == Qt::ForegroundRole)
    {
        // Deleted rows are coloured in every column, the trailing empty one included.
        if (!IsDeletedRow(DecodingIndex(index.row())))
            return {};
        // Dark text on the light mark, whatever the style's own colours.
        return role == Qt::BackgroundRole ? QColor(kDeletedRowBackground) : QColor(Qt::black);
    }
    if (role != Qt::DisplayRole)
        return {};
    const auto column = static_cast<std::size_t>(index.column());
    // The trailing empty column always shows empty text.
    if (column >= m_vColumns.size())
        return QString();
    return CellText(DecodingIndex(index.row()), column);
}

RecoveredValue RecordsTableModel::Value(const QModelIndex& index) const
{
    // Out-of-range indexes and the trailing column give a default RecoveredValue.
    if (!index.isValid() || index.row() >= rowCount() || index.column() >= TableColumnCount())
        return {};
    return m_view.Value(DecodingIndex(index.row()), static_cast<std::size_t>(index.column()));
}

QVariant RecordsTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (role != Qt::DisplayRole)
        return {};
    // Row headers number display positions from 1, not decoding indexes.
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
    // A trailing primary-key marker and the blanks around the name are removed.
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
    // Ordered maps put rows in display order and columns in ascending order; a cell missing from a
    // row gives an empty field, so the columns stay aligned. The result is a header line of column
    // names, then tab-separated lines joined by newlines, with no final newline.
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
