/*
 * Turns a page census into what a page map draws. KindOf folds each page's role and its log origin
 * into one colour kind. The constructor copies the entries, tallies the kinds, and keeps the owner
 * names and a sorted list of adopted orphan leaves. Kind, Role, TableOf and Describe then answer
 * per-page questions from those copies alone, so nothing here reaches back into the engine. Page
 * numbers are 1-based throughout: page p reads element p - 1 of the entry and kind vectors.
 */
#include "ui/PageMapModel.h"

#include "platform/TextConvert.h"

#include <algorithm>

namespace varnel {

namespace {

// Indexed by the PageKind value, so the rows must stay in the enum's order.
constexpr PageKindStyle kStyles[kPageKindCount] = {
    {PageKind::Table, u"table", 0x4A90D9},       {PageKind::Index, u"index", 0x8E6CC8},
    {PageKind::Overflow, u"overflow", 0x56B4A9}, {PageKind::Freelist, u"freelist", 0xB8C2CC},
    {PageKind::Orphaned, u"orphaned", 0xE69F00}, {PageKind::Zeroed, u"zeroed", 0x3A3A3A},
    {PageKind::Damaged, u"damaged", 0xD7263D},   {PageKind::FromLog, u"from the log", 0x7CC242},
    {PageKind::Other, u"other", 0xE4E0D6},
};

constexpr std::u16string_view kLostAndFound = u"lost_and_found";

} // namespace

const PageKindStyle& StyleOf(PageKind kind)
{
    const auto i = static_cast<std::size_t>(kind);
    // A kind outside the table falls back to its last row (Other) instead of reading past the
    // array.
    return kStyles[i < kPageKindCount ? i : kPageKindCount - 1];
}

PageKind KindOf(const v3::PageEntry& entry)
{
    using v3::PageRole;
    // The damage roles are tested before the log flag, so a page taken from the log still shows as
    // orphaned, zeroed or damaged.
    switch (entry.role)
    {
    case PageRole::Orphaned:
        return PageKind::Orphaned;
    case PageRole::Zeroed:
        return PageKind::Zeroed;
    case PageRole::Unreadable:
        return PageKind::Damaged;
    default:
        break;
    }
    if (entry.fromLog)
        return PageKind::FromLog;
    // Only pages not caught above reach this switch; any role not listed here maps to Other.
    switch (entry.role)
    {
    case PageRole::TableInterior:
    case PageRole::TableLeaf:
        return PageKind::Table;
    case PageRole::IndexInterior:
    case PageRole::IndexLeaf:
        return PageKind::Index;
    case PageRole::Overflow:
        return PageKind::Overflow;
    case PageRole::FreelistTrunk:
    case PageRole::FreelistLeaf:
        return PageKind::Freelist;
    default:
        return PageKind::Other;
    }
}

PageMapModel::PageMapModel(const v3::PageCensus& census, const std::vector<std::u16string>& tableNames)
    : m_vEntries(census.m_vEntries), m_nMissing(census.Count(v3::PageRole::BeyondEnd))
{
    // m_vKinds runs parallel to m_vEntries, one kind per page in the same order.
    m_vKinds.reserve(m_vEntries.size());
    for (const v3::PageEntry& entry : m_vEntries)
    {
        const PageKind kind = KindOf(entry);
        m_vKinds.push_back(kind);
        // m_vCounts is indexed by the kind's value, which the legend reads through Count.
        ++m_vCounts[static_cast<std::size_t>(kind)];
    }
    for (const v3::PageOwner& owner : census.Owners())
        m_vOwnerNames.push_back(owner.name);
    // Adopted leaves come grouped by table index t; an index beyond tableNames gets an empty
    // adopter name, which TableOf then returns as an empty string.
    for (std::size_t t = 0; t < census.m_vAdoptedLeaves.size(); ++t)
    {
        m_vAdopters.push_back(t < tableNames.size() ? tableNames[t] : std::u16string());
        for (std::uint64_t page : census.m_vAdoptedLeaves[t])
            m_vAdopted.emplace_back(page, static_cast<std::int32_t>(t));
    }
    // Leaves that no table took are stored under kNoOwner; TableOf names any pair whose index is
    // not a valid adopter lost_and_found.
    for (std::uint64_t page : census.LostLeaves())
        m_vAdopted.emplace_back(page, v3::kNoOwner);
    // Sorting by (page, table) lets TableOf find a page's pair with lower_bound instead of a
    // linear scan.
    std::sort(m_vAdopted.begin(), m_vAdopted.end());
}

PageKind PageMapModel::Kind(std::uint64_t page) const
{
    // Page 0 and pages past the census read as Other, as the header promises.
    return page >= 1 && page <= m_vKinds.size() ? m_vKinds[page - 1] : PageKind::Other;
}

v3::PageRole PageMapModel::Role(std::uint64_t page) const
{
    // Out-of-range pages report BeyondEnd, the same role the census uses for pages counted past
    // the end of the file.
    return page >= 1 && page <= m_vEntries.size() ? m_vEntries[page - 1].role : v3::PageRole::BeyondEnd;
}

std::u16string PageMapModel::TableOf(std::uint64_t page) const
{
    if (page < 1 || page > m_vEntries.size())
        return {};
    const std::int32_t owner = m_vEntries[page - 1].owner;
    // A valid owner index wins; only pages without one are looked up among the adopted orphans.
    if (owner >= 0 && static_cast<std::size_t>(owner) < m_vOwnerNames.size())
        return m_vOwnerNames[static_cast<std::size_t>(owner)];
    // lower_bound gives the first pair not below (page, kNoOwner); the test after it rejects a
    // pair that belongs to another page.
    const auto adopted =
        std::lower_bound(m_vAdopted.begin(), m_vAdopted.end(), std::make_pair(page, v3::kNoOwner));
    if (adopted == m_vAdopted.end() || adopted->first != page)
        return {};
    const std::int32_t table = adopted->second;
    return table >= 0 && static_cast<std::size_t>(table) < m_vAdopters.size()
               ? m_vAdopters[static_cast<std::size_t>(table)]
               : std::u16string(kLostAndFound);
}

std::u16string PageMapModel::Describe(std::uint64_t page) const
{
    if (page < 1 || page > m_vEntries.size())
        return {};
    const v3::PageEntry& entry = m_vEntries[page - 1];
    std::u16string text = u"Page " + ToU16(static_cast<unsigned long long>(page)) + u": " +
                          Utf8ToUtf16(v3::PageRoleName(entry.role));
    const std::u16string table = TableOf(page);
    // A zeroed or unreadable page is only known through the tree that points at it, so its table
    // is worded as the tree it was reached from. Example: an orphaned page 12 adopted by customers
    // reads "Page 12: <role name>, its rows read with customers".
    const bool lost = entry.role == v3::PageRole::Zeroed || entry.role == v3::PageRole::Unreadable;
    if (!table.empty())
        text += entry.role == v3::PageRole::Orphaned ? u", its rows read with " + table
                : lost                               ? u", reached from the tree of " + table
                                                     : u" of " + table;
    // The log note is added after the table text, whatever the role.
    if (entry.fromLog)
        text += u", taken from the write-ahead log or journal";
    return text;
}

} // namespace varnel
