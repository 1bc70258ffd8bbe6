/*
 * Counts, under one mutex, the pages read and the damage reported between Begin and End, so walks
 * on any thread can report into it. Outside that window both notes are ignored.
 */
#include "engine/DamageTally.h"

#include "platform/TextConvert.h"

namespace varnel {

namespace {

// At most 20 damage lines are kept; later ones are only counted.
constexpr std::size_t kKeptReasons = 20;
constexpr std::uint64_t kLargestPageNumber = 0xFFFFFFFFull;

} // namespace

void DamageTally::Begin()
{
    std::lock_guard lock(m_mutex);
    m_bActive = true;
    m_nPagesRead = 0;
    m_setDamagedPages.clear();
    m_vReasons.clear();
    m_nReasonsLeftOut = 0;
}

TallyResult DamageTally::End()
{
    std::lock_guard lock(m_mutex);
    m_bActive = false;
    // The reasons are moved out; the next Begin clears whatever is left.
    return {m_nPagesRead, m_setDamagedPages.size(), std::move(m_vReasons), m_nReasonsLeftOut};
}

void DamageTally::NoteDamage(std::uint64_t page, const std::u16string& line)
{
    // Page 0 and numbers beyond 32 bits are not counted, and they are dropped before the lock is
    // taken. The set counts each page once however often it is reported.
    if (page == 0 || page > kLargestPageNumber)
        return;
    std::lock_guard lock(m_mutex);
    if (!m_bActive)
        return;
    m_setDamagedPages.insert(page);
    if (m_vReasons.size() < kKeptReasons)
        m_vReasons.push_back(Utf16ToUtf8(line));
    else
        ++m_nReasonsLeftOut;
}

void DamageTally::NotePageRead()
{
    std::lock_guard lock(m_mutex);
    if (m_bActive)
        ++m_nPagesRead;
}

} // namespace varnel
