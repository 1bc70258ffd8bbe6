#pragma once
// Model of the records view: a records list (counted columns, rows of texts) and a read-only statement
// text box; only one of the two is visible. Rows are kept in decoding order; DisplayRow gives the list's
// own order (the first decoded row on top, then the others newest first, as each new row is inserted at
// position 1). Thread-safe; a row is one lock and one notification, never one per value.
#include "ui/Observable.h"

#include <cstddef>
#include <deque>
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
    // Adds a whole row at once (the usual path of the engines).
    void AppendRow(std::vector<std::u16string> cells);
    std::size_t GetItemCount() const;
    // Row in decoding order / in the list's display order.
    std::vector<std::u16string> Row(std::size_t index) const;
    std::vector<std::u16string> DisplayRow(std::size_t displayIndex) const;
    std::size_t DecodingIndexOfDisplayRow(std::size_t displayIndex) const;
    // A deque: appending never moves the rows already there, so a million rows never hold the lock
    // for a reallocation while the GUI thread waits to read.
    using Rows = std::deque<std::vector<std::u16string>>;
    // Empties the list and hands its rows back: freeing a million rows takes tens of milliseconds,
    // which the GUI thread must not spend; it passes them on to a worker instead.
    [[nodiscard]] Rows TakeAllItems();
    // Empties the list; the rows are freed on the calling thread, after the lock is released.
    void DeleteAllItems() { Rows freedHere = TakeAllItems(); }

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
};

} // namespace varnel
