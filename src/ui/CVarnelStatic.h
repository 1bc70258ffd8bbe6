#pragma once
// Model of the records view: a records list (counted columns, rows of values shown as texts) and a
// read-only statement text box; only one of the two is visible. Rows are kept in decoding order, packed
// (RecordStore); DisplayRow gives the list's own order (the first decoded row on top, then the others
// newest first, as each new row is inserted at position 1). The values keep their types, so a viewer
// can tell NULL from the empty text and show a blob's bytes. Carved deleted rows, when a preview adds
// them, come after all live rows and are shown after them in decoding order. Thread-safe; a row is one
// lock and one notification, never one per value.
#include "ui/Observable.h"
#include "ui/RecordStore.h"

#include <cstddef>
#include <mutex>
#include <string>
#include <vector>

namespace varnel {

class CVarnelStatic : public Observable
{
public:
    // Columns
    void InsertColumn(std::size_t index, const std::u16string& heading);
    void DeleteColumn(std::size_t index);
    std::vector<std::u16string> Columns() const;
    std::size_t ColumnCount() const;

    // Rows
    // Adds a row whose first cell is text; returns its row index (decoding order).
    std::size_t InsertItem(const std::u16string& text);
    void SetItemText(std::size_t row, std::size_t column, const std::u16string& text);
    // Adds a whole row of decoded values (the usual path of the engines); shown, when not empty, picks
    // the values in list order (-1: an empty cell); leading, when given, is a text cell before them.
    void AppendRecoveredRow(const RecoveredRow& row, const std::vector<int>& shown = {},
                            const std::string* leading = nullptr);
    // The rows added from now on are carved deleted rows (until the list is emptied).
    void StartDeletedRows();
    // Decoding index of the first deleted row; kNoDeletedRows when the list has none.
    static constexpr std::size_t kNoDeletedRows = static_cast<std::size_t>(-1);
    std::size_t FirstDeletedRow() const;
    // Adds a whole row of texts.
    void AppendRow(const std::vector<std::u16string>& cells);
    std::size_t GetItemCount() const;
    // Row in decoding order / in the list's display order, as the list's texts.
    std::vector<std::u16string> Row(std::size_t index) const;
    std::vector<std::u16string> DisplayRow(std::size_t displayIndex) const;
    std::size_t DecodingIndexOfDisplayRow(std::size_t displayIndex) const;
    // One value / all values of a row in decoding order, with their types (NULL when out of range).
    RecoveredValue Value(std::size_t index, std::size_t column) const;
    RecoveredRow Values(std::size_t index) const;
    // Calls visit(const PackedValue&) for each value of a row under the lock, without copies.
    template <typename Visit>
    void VisitRow(std::size_t index, Visit&& visit) const
    {
        std::lock_guard lock(m_mutex);
        m_vRows.VisitRow(index, visit);
    }
    // Every row so far, readable by another thread without the lock (a sort).
    std::vector<RecordStore::SharedChunk> Snapshot() const;
    // Appending never moves the packed rows already there, so a million rows never hold the lock for a
    // long reallocation while the GUI thread waits to read.
    using Rows = RecordStore;
    // Empties the list and hands its rows back: freeing a million rows takes tens of milliseconds,
    // which the GUI thread must not spend; it passes them on to a worker instead.
    [[nodiscard]] Rows TakeAllItems();
    // Empties the list; the rows are freed on the calling thread, after the lock is released.
    void DeleteAllItems() { Rows freedHere = TakeAllItems(); }
    // Bytes the rows hold (for the benchmarks).
    std::size_t BytesHeld() const;

    // Statement text box and visibility
    void SetStatementText(const std::u16string& text);
    std::u16string StatementText() const;
    void ShowList(bool visible);
    void ShowText(bool visible);
    bool IsListVisible() const;
    bool IsTextVisible() const;

    // Bumped by every change of rows or columns (front ends poll it to coalesce updates).
    std::size_t Revision() const;

private:
    mutable std::mutex m_mutex;
    std::vector<std::u16string> m_vColumns;
    Rows m_vRows;
    std::u16string m_strStatement;
    bool m_bListVisible = false;
    bool m_bTextVisible = true;
    std::size_t m_nRevision = 0;
    std::size_t m_nFirstDeletedRow = kNoDeletedRows;
};

} // namespace varnel
