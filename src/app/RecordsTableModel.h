#pragma once
// Qt table model over the records list of CVarnelStatic. Rows decoded by a worker are taken over in
// batches by a coalesced refresh on the GUI thread (never one cross-thread call per row or value) and
// shown in the list's display order: the first decoded row on top, then the others newest first.
// An optional filter keeps the rows with a cell containing the text; it is applied in slices so that
// a million rows never stall the GUI.
#include "app/CoalescedRefresh.h"
#include "ui/CVarnelStatic.h"

#include <QAbstractTableModel>
#include <QStringList>
#include <atomic>
#include <vector>

namespace varnel::app {

class RecordsTableModel : public QAbstractTableModel
{
    Q_OBJECT
public:
    explicit RecordsTableModel(CVarnelStatic& view, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

    // Number of columns of the table (without the trailing empty column of the list).
    int TableColumnCount() const { return static_cast<int>(m_vColumns.size()); }
    void SetFilter(const QString& text);
    QString Filter() const { return m_strFilter; }
    // A column's name: its heading without the primary-key mark and the blanks around it.
    QString ColumnName(int column) const;
    // The cells of a row as shown (display order, filter applied).
    std::vector<std::u16string> ShownRow(int displayRow) const;
    // Tab-separated text of the given cells: a header line of the selected columns' names, then one
    // line per row, in display order.
    QString CopyText(const QModelIndexList& cells) const;
    // Takes over what the worker added so far (GUI thread).
    void Refresh();
    // True while rows wait to be taken over or filtered.
    bool HasPendingWork() const;

signals:
    // Statement text or list/text visibility changed.
    void PresentationChanged();
    // The list was emptied or got other columns: a new preview began.
    void ListRestarted();

private:
    std::size_t DecodingIndex(int displayRow) const;
    void Reset(bool takeColumns);
    void TakeNewRows();
    bool Matches(const std::vector<std::u16string>& row) const;

    CVarnelStatic& m_view;
    std::vector<QString> m_vColumns;
    std::size_t m_nTaken = 0;           // decoded rows looked at so far
    bool m_bFiltering = false;
    QString m_strFilter;
    std::vector<std::size_t> m_vMatches; // decoding indexes of the rows kept by the filter, ascending
    // Written on the notifying thread: a change that is not an append (rows removed, columns changed).
    std::atomic<bool> m_bLayoutChanged{false};
    std::atomic<std::size_t> m_nSeenRows{0};
    std::atomic<std::size_t> m_nSeenColumns{0};
    CoalescedRefresh m_refresh;
};

} // namespace varnel::app
