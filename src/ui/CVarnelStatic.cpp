/*
 * Holds the records list and statement text box behind one mutex. Each mutator changes state under
 * m_mutex, bumps m_nRevision when rows or columns change, and calls Notify only after the lock is
 * released. Getters return copies taken under the lock. m_nFirstDeletedRow splits the rows into
 * live ones, whose display order DecodingIndexOfDisplayRow maps, and carved deleted ones after
 * them. TakeAllItems clears that split.
 */
#include "ui/CVarnelStatic.h"

#include "platform/TextConvert.h"

#include <algorithm>

namespace varnel {

void CVarnelStatic::InsertColumn(std::size_t index, const std::u16string& heading)
{
    {
        std::lock_guard lock(m_mutex);
        // An index past the end appends: with 3 columns, index 7 inserts at position 3.
        if (index > m_vColumns.size())
            index = m_vColumns.size();
        m_vColumns.insert(m_vColumns.begin() + static_cast<std::ptrdiff_t>(index), heading);
        ++m_nRevision;
    }
    Notify();
}

void CVarnelStatic::DeleteColumn(std::size_t index)
{
    {
        std::lock_guard lock(m_mutex);
        // Out of range: nothing changes, with no revision bump and no notification.
        if (index >= m_vColumns.size())
            return;
        m_vColumns.erase(m_vColumns.begin() + static_cast<std::ptrdiff_t>(index));
        ++m_nRevision;
    }
    Notify();
}

std::vector<std::u16string> CVarnelStatic::Columns() const
{
    std::lock_guard lock(m_mutex);
    return m_vColumns;
}

std::size_t CVarnelStatic::ColumnCount() const
{
    std::lock_guard lock(m_mutex);
    return m_vColumns.size();
}

std::size_t CVarnelStatic::InsertItem(const std::u16string& text)
{
    std::size_t index = 0;
    {
        std::lock_guard lock(m_mutex);
        // The new row's index is the row count before the append.
        index = m_vRows.Size();
        m_vRows.AppendTexts({text});
        ++m_nRevision;
    }
    Notify();
    return index;
}

void CVarnelStatic::SetItemText(std::size_t row, std::size_t column, const std::u16string& text)
{
    {
        std::lock_guard lock(m_mutex);
        // Unknown rows are ignored. The text is stored as a UTF-8 text value, so Value afterwards
        // reports a text rather than NULL.
        if (row >= m_vRows.Size())
            return;
        m_vRows.SetValue(row, column, RecoveredValue::Text(Utf16ToUtf8(text)));
        ++m_nRevision;
    }
    Notify();
}

void CVarnelStatic::AppendRecoveredRow(const RecoveredRow& row, const std::vector<int>& shown,
                                       const std::string* leading)
{
    {
        std::lock_guard lock(m_mutex);
        m_vRows.Append(row, shown, leading);
        ++m_nRevision;
    }
    Notify();
}

// Only records the boundary: no row changes, so there is no revision bump and no notification.
void CVarnelStatic::StartDeletedRows()
{
    std::lock_guard lock(m_mutex);
    m_nFirstDeletedRow = m_vRows.Size();
}

std::size_t CVarnelStatic::FirstDeletedRow() const
{
    std::lock_guard lock(m_mutex);
    return m_nFirstDeletedRow;
}

void CVarnelStatic::AppendRow(const std::vector<std::u16string>& cells)
{
    {
        std::lock_guard lock(m_mutex);
        m_vRows.AppendTexts(cells);
        ++m_nRevision;
    }
    Notify();
}

std::size_t CVarnelStatic::GetItemCount() const
{
    std::lock_guard lock(m_mutex);
    return m_vRows.Size();
}

std::vector<std::u16string> CVarnelStatic::Row(std::size_t index) const
{
    std::lock_guard lock(m_mutex);
    return m_vRows.Texts(index);
}

RecoveredValue CVarnelStatic::Value(std::size_t index, std::size_t column) const
{
    std::lock_guard lock(m_mutex);
    return m_vRows.Value(index, column);
}

RecoveredRow CVarnelStatic::Values(std::size_t index) const
{
    std::lock_guard lock(m_mutex);
    return m_vRows.Values(index);
}

std::vector<RecordStore::SharedChunk> CVarnelStatic::Snapshot() const
{
    std::lock_guard lock(m_mutex);
    return m_vRows.Snapshot();
}

std::size_t CVarnelStatic::BytesHeld() const
{
    std::lock_guard lock(m_mutex);
    return m_vRows.BytesHeld();
}

std::size_t CVarnelStatic::DecodingIndexOfDisplayRow(std::size_t displayIndex) const
{
    std::lock_guard lock(m_mutex);
    // Only the live rows take the list's order; the deleted ones follow them as they came.
    const std::size_t live = std::min(m_vRows.Size(), m_nFirstDeletedRow);
    // Example with 4 live rows: display 0 gives 0, 1 gives 3, 2 gives 2 and 3 gives 1. Display 4
    // and beyond, the deleted rows, map to themselves. Without deleted rows kNoDeletedRows is the
    // largest size_t, so live is the row count.
    if (displayIndex == 0 || displayIndex >= live)
        return displayIndex;
    return live - displayIndex;
}

std::vector<std::u16string> CVarnelStatic::DisplayRow(std::size_t displayIndex) const
{
    return Row(DecodingIndexOfDisplayRow(displayIndex));
}

CVarnelStatic::Rows CVarnelStatic::TakeAllItems()
{
    Rows taken;
    {
        std::lock_guard lock(m_mutex);
        // The swap empties the member in constant time; the rows are freed wherever the caller
        // drops taken, outside the lock.
        taken.swap(m_vRows);
        // Reset so that rows added next count as live again.
        m_nFirstDeletedRow = kNoDeletedRows;
        ++m_nRevision;
    }
    Notify();
    return taken;
}

void CVarnelStatic::SetStatementText(const std::u16string& text)
{
    {
        std::lock_guard lock(m_mutex);
        // Statement and visibility changes notify observers but leave the revision unchanged.
        m_strStatement = text;
    }
    Notify();
}

std::u16string CVarnelStatic::StatementText() const
{
    std::lock_guard lock(m_mutex);
    return m_strStatement;
}

void CVarnelStatic::ShowList(bool visible)
{
    {
        std::lock_guard lock(m_mutex);
        m_bListVisible = visible;
    }
    Notify();
}

void CVarnelStatic::ShowText(bool visible)
{
    {
        std::lock_guard lock(m_mutex);
        m_bTextVisible = visible;
    }
    Notify();
}

bool CVarnelStatic::IsListVisible() const
{
    std::lock_guard lock(m_mutex);
    return m_bListVisible;
}

bool CVarnelStatic::IsTextVisible() const
{
    std::lock_guard lock(m_mutex);
    return m_bTextVisible;
}

std::size_t CVarnelStatic::Revision() const
{
    std::lock_guard lock(m_mutex);
    return m_nRevision;
}

} // namespace varnel
