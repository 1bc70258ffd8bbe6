#include "engine/DamageTally.h"

#include "platform/TextConvert.h"

namespace varnel {

namespace {

constexpr std::size_t kKeptReasons = 20;
constexpr std::uint64_t kLargestPageNumber = 0xFFFFFFFFull;

char16_t Lower(char16_t c) { return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c - u'A' + u'a') : c; }

} // namespace

std::uint64_t PageNamedBy(const std::u16string& line)
{
    static constexpr std::u16string_view kWord = u"page ";
    for (std::size_t at = 0; at + kWord.size() < line.size(); ++at)
    {
        std::size_t k = 0;
        while (k < kWord.size() && Lower(line[at + k]) == kWord[k])
            ++k;
        if (k != kWord.size())
            continue;
        std::uint64_t page = 0;
        std::size_t i = at + k;
        for (; i < line.size() && line[i] >= u'0' && line[i] <= u'9' && page <= kLargestPageNumber; ++i)
            page = page * 10 + static_cast<std::uint64_t>(line[i] - u'0');
        if (i > at + k && page > 0 && page <= kLargestPageNumber)
            return page;
    }
    return 0;
}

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
    return {m_nPagesRead, m_setDamagedPages.size(), std::move(m_vReasons), m_nReasonsLeftOut};
}

void DamageTally::NoteLine(const std::u16string& line)
{
    const std::uint64_t page = PageNamedBy(line);
    if (page == 0)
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
