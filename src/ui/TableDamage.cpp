/*
 * Turns a SQLite 3 page census into per-table damage counts and then into text. ScanDamageOf fills
 * one TableDamage per schema table plus file-wide page tallies. AddSaveSummary then merges a
 * save's counts into the table with the same normalized name. Findings phrases each nonzero count:
 * DamageNote joins the phrases into a tree tooltip, and ScanDamageLines joins them into log lines.
 * MarkDamagedTables reads each tree item's data as an index into tables, so the tree and the
 * census must use the same table order as the engine's schema list.
 */
#include "ui/TableDamage.h"

#include "engine/SideTables.h"
#include "engine/v3/PageCensus.h"
#include "engine/v3/sqlite_ver3.h"
#include "platform/TextConvert.h"

namespace varnel {

namespace {

std::u16string Trimmed(const std::u16string& text)
{
    // A text of blanks only gives an empty name. "  t1 " has its first non-blank at 2 and its last
    // at 3, so substr(2, 2) gives "t1".
    const std::size_t begin = text.find_first_not_of(u" \t\r\n");
    if (begin == std::u16string::npos)
        return {};
    return text.substr(begin, text.find_last_not_of(u" \t\r\n") - begin + 1);
}

std::u16string Num(std::uint64_t n)
{
    return ToU16(static_cast<unsigned long long>(n));
}

// "1 page" / "3 pages".
std::u16string Counted(std::uint64_t n, const std::u16string& one, const std::u16string& many)
{
    // Only exactly 1 takes the singular: 0 gives "0 pages", 2 gives "2 pages".
    return Num(n) + u" " + (n == 1 ? one : many);
}

std::string Key(const std::string& name)
{
    // Both sides of the name match in AddSaveSummary go through this, so quoting and letter case
    // do not stop a match.
    return NameKey(UnquotedName(name));
}

// The findings of one table, each a phrase with its count.
std::vector<std::u16string> Findings(const TableDamage& t)
{
    std::vector<std::u16string> out;
    // The phrases always come in this order, so notes and report lines read the same for every
    // table.
    if (t.rootElsewhere)
        out.push_back(u"its root page leads to another table's rows: its own come from orphaned pages");
    if (t.pagesDamaged > 0)
        out.push_back(Counted(t.pagesDamaged, u"page", u"pages") + u" of its tree could not be read");
    if (t.pagesForeign > 0)
        out.push_back(Counted(t.pagesForeign, u"damaged pointer leads", u"damaged pointers lead") +
                      u" into another tree");
    if (t.rangesLost > 0)
        out.push_back(Counted(t.rangesLost, u"key range", u"key ranges") + u" of its tree lost");
    if (t.pagesAdopted > 0)
        out.push_back(Counted(t.pagesAdopted, u"orphaned page", u"orphaned pages") +
                      u" adopted: their rows are read with it");
    // notCreated replaces the save line. A save that kept nothing aside, lost nothing and met no
    // damaged page adds no phrase at all.
    if (t.notCreated)
        out.push_back(u"the last save could not create it");
    else if (t.saved && (t.rowsKeptAside > 0 || t.rowsLost > 0 || t.pagesDamagedInSave > 0))
        out.push_back(u"last save: " + Counted(t.rowsDecoded, u"row", u"rows") + u" decoded, " +
                      Num(t.rowsKeptAside) + u" kept aside, " + Num(t.rowsLost) + u" lost, " +
                      Counted(t.pagesDamagedInSave, u"damaged page", u"damaged pages") + u" met");
    return out;
}

} // namespace

bool TableDamage::Damaged() const
{
    // Includes the save fields, so a table whose census was clean still counts as damaged once
    // AddSaveSummary reports losses.
    return rootElsewhere || pagesDamaged > 0 || pagesForeign > 0 || rangesLost > 0 || pagesAdopted > 0 ||
           notCreated || rowsKeptAside > 0 || rowsLost > 0 || pagesDamagedInSave > 0;
}

std::size_t ScanDamage::DamagedTables() const
{
    std::size_t n = 0;
    for (const TableDamage& t : tables)
        n += t.Damaged() ? 1 : 0;
    return n;
}

bool ScanDamage::Sound() const
{
    // Orphaned, unreadable, zeroed or missing pages make the scan unsound even when every table is
    // clean.
    return DamagedTables() == 0 && lostAndFoundPages == 0 && unreadablePages == 0 && zeroedPages == 0 &&
           missingPages == 0;
}

ScanDamage ScanDamageOf(const sqlite_ver3& engine, const v3::PageCensus& census)
{
    ScanDamage damage;
    // Set even when the schema has no tables, so the report then reads "no damage found".
    damage.available = true;
    const std::size_t count = engine.m_schema.tables.size();
    damage.tables.resize(count);
    for (std::size_t i = 0; i < count; ++i)
    {
        TableDamage& t = damage.tables[i];
        t.table = i;
        t.name = Trimmed(Utf8ToUtf16(engine.m_schema.tables[i].name));
        // A table whose index lies past m_vTreeNotOwned, or whose entry there is empty, keeps its
        // own root.
        t.rootElsewhere = i < engine.m_vTreeNotOwned.size() && !engine.m_vTreeNotOwned[i].empty();
        t.pagesForeign = census.ForeignPages(i).size();
        t.pagesAdopted = census.AdoptedLeaves(i).size();
        // A treeless table's whole key range counts as lost; its own line says so already.
        if (i < census.m_vLostRanges.size())
            t.rangesLost = census.m_vLostRanges[i].size() -
                           (t.rootElsewhere && !census.m_vLostRanges[i].empty() ? 1 : 0);
    }
    const std::vector<v3::PageOwner>& owners = census.Owners();
    // Pages are numbered from 1 to PageCount inclusive; only Unreadable and Zeroed pages are
    // counted.
    for (std::uint64_t page = 1; page <= census.PageCount(); ++page)
    {
        const v3::PageEntry& entry = census.Entry(page);
        const bool unreadable = entry.role == v3::PageRole::Unreadable;
        if (!unreadable && entry.role != v3::PageRole::Zeroed)
            continue;
        const bool owned = entry.owner >= 0 && static_cast<std::size_t>(entry.owner) < owners.size();
        const std::int32_t table = owned ? owners[static_cast<std::size_t>(entry.owner)].table : -1;
        // A bad page owned by a listed table is charged to that table. Otherwise an unreadable
        // page goes to the file-wide tally, and a zeroed page goes to zeroedPages only when it has
        // no owner. A zeroed page owned by something other than a listed table (table -1 or past
        // count) counts as unreadable.
        if (table >= 0 && static_cast<std::size_t>(table) < count)
            ++damage.tables[static_cast<std::size_t>(table)].pagesDamaged;
        else if (unreadable)
            ++damage.unreadablePages;
        else if (!owned)
            ++damage.zeroedPages;
        else
            ++damage.unreadablePages; // an index's or the schema's page, zeroed
    }
    damage.lostAndFoundPages = census.LostLeaves().size();
    // Pages the header counts but the file lacks carry the BeyondEnd role.
    damage.missingPages = census.Count(v3::PageRole::BeyondEnd);
    return damage;
}

void AddSaveSummary(ScanDamage& damage, const SaveSummary& saved)
{
    for (const SavedTableSummary& s : saved)
    {
        // Computed once per summary entry. A summary whose name matches no table is dropped.
        const std::string key = Key(s.name);
        for (TableDamage& t : damage.tables)
        {
            // Each table name goes back to UTF-8 and through Key on every comparison.
            if (Key(Utf16ToUtf8(t.name)) != key)
                continue;
            t.saved = true;
            t.notCreated = !s.created;
            t.rowsDecoded = s.rowsDecoded;
            t.rowsKeptAside = s.keptAside;
            t.rowsLost = s.lost;
            t.pagesDamagedInSave = s.pagesDamaged;
            // Only the first table with a matching key takes the summary. A later summary with the
            // same key overwrites the counts already set.
            break;
        }
    }
}

std::u16string DamageNote(const TableDamage& table)
{
    std::u16string note = u"Damage found in " + table.name + u":";
    for (const std::u16string& finding : Findings(table))
        note += u"\n- " + finding;
    return note;
}

std::vector<std::u16string> ScanDamageLines(const ScanDamage& damage)
{
    std::vector<std::u16string> lines;
    if (!damage.available)
        return lines;
    const std::u16string prefix = u"Scan report: ";
    // A sound scan yields a single line, and no per-table lines follow.
    if (damage.Sound())
    {
        lines.push_back(prefix + u"no damage found: every table's tree was read whole");
        return lines;
    }
    for (const TableDamage& t : damage.tables)
    {
        if (!t.Damaged())
            continue;
        std::u16string line = prefix + u"table " + t.name + u": ";
        const std::vector<std::u16string> findings = Findings(t);
        for (std::size_t i = 0; i < findings.size(); ++i)
            line += (i ? u"; " : u"") + findings[i];
        lines.push_back(line);
    }
    if (damage.lostAndFoundPages > 0)
        lines.push_back(
            prefix + Counted(damage.lostAndFoundPages, u"orphaned page belongs", u"orphaned pages belong") +
            u" to no live table: their rows go to the lost-and-found table");
    if (damage.unreadablePages > 0)
        lines.push_back(prefix + Counted(damage.unreadablePages, u"page", u"pages") +
                        u" of indexes or the schema could not be read");
    if (damage.zeroedPages > 0)
        lines.push_back(prefix + Counted(damage.zeroedPages, u"page holds", u"pages hold") +
                        u" nothing but zeros");
    if (damage.missingPages > 0)
        lines.push_back(prefix + Counted(damage.missingPages, u"page", u"pages") +
                        u" counted by the header are missing from the end of the file");
    return lines;
}

void MarkDamagedTables(CXHtmlTree& tree, HTREEITEM tablesItem, const ScanDamage& damage)
{
    // 0 means there is no tables category, so nothing is marked or cleared.
    if (tablesItem == 0)
        return;
    for (HTREEITEM item : tree.GetChildren(tablesItem))
    {
        const std::intptr_t data = tree.GetItemData(item);
        // Negative or out-of-range item data matches no table, and such an item only has its mark
        // cleared.
        const bool known = data >= 0 && static_cast<std::size_t>(data) < damage.tables.size();
        const TableDamage* table = known ? &damage.tables[static_cast<std::size_t>(data)] : nullptr;
        if (table && table->Damaged())
            tree.SetItemMark(item, ItemMark::Damaged, DamageNote(*table));
        else if (tree.GetItemMark(item) != ItemMark::None)
            tree.SetItemMark(item, ItemMark::None);
    }
}

} // namespace varnel
