#include "engine/v3/PageRows.h"

namespace varnel::v3 {

namespace {
// A value buffer grown past this by one long text or blob is freed once its page is done.
constexpr std::size_t kLargeValueBytes = std::size_t{1} << 20;
} // namespace

void PageRows::Clear(std::size_t columns)
{
    m_nUsed = 0;
    m_nColumns = columns;
}

PageRows::Slot& PageRows::Next()
{
    if (m_nUsed == m_vSlots.size())
        m_vSlots.emplace_back();
    Slot& slot = m_vSlots[m_nUsed++];
    slot.values.resize(m_nColumns);
    slot.count = m_nColumns;
    slot.key = 0;
    return slot;
}

void PageRows::ReleaseLargeValues()
{
    for (std::size_t i = 0; i < m_nUsed; ++i)
        for (RecoveredValue& value : m_vSlots[i].values)
            if (value.bytes.capacity() > kLargeValueBytes)
                std::string().swap(value.bytes);
}

} // namespace varnel::v3
