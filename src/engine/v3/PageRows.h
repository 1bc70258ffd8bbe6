#pragma once
// The rows of one page, decoded before any of them is handed over (a page whose records mostly do not
// fit the table gives none). The slots keep their buffers from page to page, so a walk allocates for its
// first pages only.
#include "engine/RecoveredRow.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace varnel::v3 {

class PageRows
{
public:
    struct Slot
    {
        RecoveredRow values;
        std::size_t count = 0; // values of a row cut short by damage; the whole row otherwise
        std::int64_t key = 0;  // the row id; in a tree without row ids, the row's cell on its page
        bool fits = true;      // the record has the table's shape
    };
    void Clear(std::size_t columns);
    // A slot for the next row, holding columns values.
    Slot& Next()
    {
        if (m_nUsed == m_vSlots.size())
            m_vSlots.emplace_back();
        Slot& slot = m_vSlots[m_nUsed++];
        if (slot.values.size() != m_nColumns)
            slot.values.resize(m_nColumns);
        slot.count = m_nColumns;
        slot.key = 0;
        slot.fits = true;
        return slot;
    }
    // Gives the last slot back (its record gave no row).
    void DropLast() { --m_nUsed; }
    std::size_t Size() const { return m_nUsed; }
    // Rows whose record has the table's shape.
    std::size_t Fitting() const
    {
        std::size_t n = 0;
        for (std::size_t i = 0; i < m_nUsed; ++i)
            n += m_vSlots[i].fits ? 1 : 0;
        return n;
    }
    Slot& operator[](std::size_t i) { return m_vSlots[i]; }
    // A row of the page came partly from overflow pages: its values may be very long.
    void NoteLongValues() { m_bLongValues = true; }
    // Gives back the memory of very long values once the page is done.
    void ReleaseLargeValues();

private:
    std::vector<Slot> m_vSlots;
    std::size_t m_nUsed = 0;
    std::size_t m_nColumns = 0;
    bool m_bLongValues = false;
};

} // namespace varnel::v3
