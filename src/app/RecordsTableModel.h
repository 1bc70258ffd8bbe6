#pragma once
// Qt table model over the records list of CVarnelStatic. Rows decoded by a worker are taken over in
// batches by a coalesced refresh on the GUI thread (never one cross-thread call per row or value) and
// shown in the list's display order: the first decoded row on top, then the others newest first.
// An optional filter keeps the rows with a text or number containing the text (a blob's placeholder
// and NULL never match); it is applied in slices so that a million rows never stall the GUI. A sort by
// one column runs on a thread of its own; until it is cleared, rows that arrive later are shown below
// the sorted ones and sorted in with the next pass. Carved deleted rows, which a preview adds after
// all live rows, follow the live rows (in the order they came) and have a background of their own.
#include "app/CoalescedRefresh.h"
#include "ui/CVarnelStatic.h"

#include <QAbstractTableModel>
#include <QElapsedTimer>
#include <QStringList>
#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

namespace varnel::app {

class RecordsTableModel : public QAbstractTableModel
{
    Q_OBJECT
public:
    explicit RecordsTableModel(CVarnelStatic& view, QObject* parent = nullptr);
    ~RecordsTableModel() override;

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

    // Number of columns of the table (without the trailing empty column of the list).
    int TableColumnCount() const { return static_cast<int>(m_vColumns.size()); }
    void SetFilter(const QString& text);
    QString Filter() const { return m_strFilter; }
    // Rows in the list (all of them, whatever the filter keeps).
    std::size_t TotalRows() const { return m_nTaken; }
    // A column's name: its heading without the primary-key mark and the blanks around it.
    QString ColumnName(int column) const;
    // The cells of a row as shown (display order, filter applied).
    std::vector<std::u16string> ShownRow(int displayRow) const;
    // The typed value under a cell (NULL for the trailing column or an invalid index).
    RecoveredValue Value(const QModelIndex& index) const;
    // Tab-separated text of the given cells: a header line of the selected columns' names, then one
    // line per row, in display order.
    QString CopyText(const QModelIndexList& cells) const;
    // Takes over what the worker added so far (GUI thread).
    void Refresh();
    // True while rows wait to be taken over or filtered, or a sort runs.
    bool HasPendingWork() const;
    // True while rows wait to be taken over or filtered (Refresh gets on with them; a sort finishes
    // on the event loop).
    bool HasPendingRows() const;

    // Sorting: a column with an order, or column -1 for the list's own order.
    void SortBy(int column, Qt::SortOrder order);
    int SortColumn() const { return m_nSortColumn; }
    Qt::SortOrder SortOrder() const { return m_eSortOrder; }
    bool IsSorting() const { return m_sortThread.joinable(); }

signals:
    // Statement text or list/text visibility changed.
    void PresentationChanged();
    // The list was emptied or got other columns: a new preview began.
    void ListRestarted();
    // Rows shown or in the list changed (for the count next to the filter box).
    void CountsChanged();
    // A sort was applied (or cleared).
    void SortApplied();

private:
    std::size_t DecodingIndex(int displayRow) const;
    // Live rows taken over (the list's own order applies to those only).
    std::size_t LiveTaken() const { return std::min(m_nTaken, m_nFirstDeleted); }
    bool IsDeletedRow(std::size_t decodingRow) const { return decodingRow >= m_nFirstDeleted; }
    // Inserts count rows shown from display row first on (count 0: nothing).
    void InsertShownRows(int first, std::size_t count);
    void Reset(bool takeColumns);
    void TakeNewRows();
    // Filters decoding rows [m_nChecked, total) for one slice; returns the matches found.
    std::vector<std::uint32_t> FilterSlice(std::size_t total);
    bool Matches(std::size_t decodingRow) const;
    bool Sorted() const { return m_nSortColumn >= 0; }
    bool Kept(std::size_t decodingRow) const;
    void StartSortPass();
    void FinishSortPass(std::vector<std::uint32_t> order, int generation);
    void StopSortPass();
    // Sorted and filtered: shows the rows kept since below the others. Puts the rows into the order of
    // a newer sort pass once the rows it sorted have all been filtered.
    void AdvanceSortedRows();
    // The rows kept, in m_vSorted's order, then those after it up to limit in decoding order.
    std::vector<std::uint32_t> SortedKeptRows(std::size_t limit) const;
    // Applies a change of row order, keeping the selection and current cell on their rows.
    template <typename Change>
    void ChangeLayout(Change&& change);
    QString CellText(std::size_t decodingRow, std::size_t column) const;

    CVarnelStatic& m_view;
    std::vector<QString> m_vColumns;
    std::size_t m_nTaken = 0; // decoded rows taken over so far
    std::size_t m_nFirstDeleted = CVarnelStatic::kNoDeletedRows; // as the list said when rows were taken
    // Filter
    bool m_bFiltering = false;
    QString m_strFilter;
    bool m_bAsciiFilter = false;
    std::string m_strAsciiNeedle; // the filter in lower case, when it is ASCII
    std::size_t m_nChecked = 0;          // rows the filter has looked at
    std::vector<bool> m_vMatchBits;      // per row looked at: kept by the filter
    std::vector<std::uint32_t> m_vMatches; // list's order: decoding indexes kept, ascending
    // Sort. Until its first pass has run the rows keep the list's order; then they are shown sorted:
    // unfiltered, row r is m_vSorted[r] (r < its size) or else the row decoded r-th (the rows that came
    // after the pass, below the sorted ones); filtered, the rows kept are listed in m_vShown.
    int m_nSortColumn = -1;
    Qt::SortOrder m_eSortOrder = Qt::AscendingOrder;
    bool m_bSortedView = false;
    std::vector<std::uint32_t> m_vSorted; // decoding indexes of the first rows, sorted
    std::vector<std::uint32_t> m_vShown;  // sorted and filtered: what is shown, in order
    std::size_t m_nShownUpTo = 0;         // sorted and filtered: rows below this are in m_vShown when kept
    bool m_bOrderPending = false;         // m_vSorted is newer than the order shown
    std::thread m_sortThread;
    std::atomic<bool> m_bCancelSort{false};
    int m_nSortGeneration = 0;
    QElapsedTimer m_sinceSortPass; // rows that arrive later are sorted in at most this often
    // Written on the notifying thread: a change that is not an append (rows removed, columns changed).
    std::atomic<bool> m_bLayoutChanged{false};
    std::atomic<std::size_t> m_nSeenRows{0};
    std::atomic<std::size_t> m_nSeenColumns{0};
    CoalescedRefresh m_refresh;
};

} // namespace varnel::app
