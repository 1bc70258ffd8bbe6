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

void PageRows::ReleaseLargeValues()
{
    if (!m_bLongValues)
        return;
    m_bLongValues = false;
    for (std::size_t i = 0; i < m_nUsed; ++i)
        for (RecoveredValue& value : m_vSlots[i].values)
        {
            if (value.bytes.capacity() > kLargeValueBytes)
                std::string().swap(value.bytes);
            value.large.reset();
        }
}

} // namespace varnel::v3
