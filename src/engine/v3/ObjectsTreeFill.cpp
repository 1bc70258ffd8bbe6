/*
 * Turns the CREATE statements a scan collected into labelled items of the objects tree.
 * ObjectLabel cuts each statement down to its object's name. FillKind inserts one item per
 * distinct label under the kind's category item and records, in the host's map, every list index
 * that carries that label. FillObjectsTree runs FillKind over the four kinds with either the
 * narrow or the wide lists, then expands the categories. Narrow entries are converted from UTF-8
 * first, so ObjectLabel only ever sees UTF-16 text.
 */
#include "engine/v3/ObjectsTreeFill.h"

#include "engine/v3/SqlText.h"
#include "platform/TextConvert.h"
#include "process/CMainFrame.h"

namespace varnel {

using namespace sqltext;

namespace {

// The kind's keyword in upper case, which is the form FindWordIgnoringCase expects for its word.
std::u16string_view KindWord(ObjectKind kind)
{
    switch (kind)
    {
    case ObjectKind::Table: return u"TABLE";
    case ObjectKind::Index: return u"INDEX";
    case ObjectKind::View: return u"VIEW";
    case ObjectKind::Trigger: return u"TRIGGER";
    }
    return u"";
}

// Returns the first position where word appears in text as a substring, comparing each text
// character upper-cased against word as given, so word must already be upper case; npos when text
// is shorter than word or holds no match.
std::size_t FindWordIgnoringCase(std::u16string_view text, std::u16string_view word)
{
    for (std::size_t at = 0; at + word.size() <= text.size(); ++at)
    {
        std::size_t i = 0;
        while (i < word.size() && AsciiUpper(text[at + i]) == word[i])
            ++i;
        if (i == word.size())
            return at;
    }
    return npos;
}

// These overloads let FillKind take either list type: narrow entries are converted from UTF-8 into
// a new string, and wide ones are passed through by reference.
std::u16string Utf8OrWide(const std::string& entry) { return Utf8ToUtf16(entry); }
const std::u16string& Utf8OrWide(const std::u16string& entry) { return entry; }

template <class List>
void FillKind(CMainFrame& host, ObjectKind kind, const List& entries, HTREEITEM category,
              std::map<std::u16string, std::vector<int>>& labels)
{
    if (category == 0)
        return; // no tree skeleton to fill
    // Walks the list backwards and inserts each new label first under the category, so the items
    // end up in list order: for entries A, B, C the inserts go C, B, A and leave A on top. A label
    // is therefore first met at its last index, which becomes the item's data.
    for (std::size_t i = entries.size(); i-- > 0;)
    {
        std::u16string label;
        // Entries without the kind's word get no item and no map index.
        if (!ObjectLabel(kind, Utf8OrWide(entries[i]), label))
            continue;
        // A label's vector receives indices in decreasing order; a label at indices 1 and 4
        // collects 4, then 1.
        auto [slot, isNew] = labels.try_emplace(label);
        if (isNew)
        {
            const HTREEITEM item = host.m_pObjectsTree->InsertItem(label, category, InsertPos::First);
            host.m_pObjectsTree->SetItemData(item, static_cast<std::intptr_t>(i));
        }
        slot->second.push_back(static_cast<int>(i));
    }
}

} // namespace

// Worked example for a table: in "CREATE TABLE t1(a)" the word is found at 7, rest is " t1(a)",
// and the first bracket cuts it to " t1" with its leading blank kept.
bool ObjectLabel(ObjectKind kind, std::u16string_view entry, std::u16string& label)
{
    const std::u16string_view word = KindWord(kind);
    const std::size_t at = FindWordIgnoringCase(entry, word);
    if (at == npos)
        return false;
    const std::u16string_view rest = entry.substr(at + word.size());
    std::size_t end = rest.size();
    switch (kind)
    {
    case ObjectKind::Table:
    case ObjectKind::Index:
        if (const std::size_t open = FindOutside(rest, 0, rest.size(), '('); open != npos)
            end = open;
        // A virtual table's name is followed by USING and its module.
        if (kind == ObjectKind::Table && FindWordIgnoringCase(entry.substr(0, at), u"VIRTUAL") != npos)
        {
            // Only the part before the first bracket is searched for USING, so a module's
            // bracketed arguments are never scanned; "CREATE VIRTUAL TABLE x USING m(a)" gives " x
            // " with both blanks.
            std::size_t pos = 0;
            Token token;
            while (NextToken(rest, pos, end, token))
                if (IsKeyword(rest, token, "USING"))
                {
                    end = token.begin;
                    break;
                }
        }
        break;
    case ObjectKind::View:
    {
        // For "CREATE VIEW v AS SELECT 1" rest is " v AS SELECT 1"; AS starts at 3 and the
        // trailing blank is trimmed back to 2, giving " v". A view without AS keeps the whole
        // rest.
        std::size_t pos = 0;
        Token token;
        while (NextToken(rest, pos, rest.size(), token))
            if (IsKeyword(rest, token, "AS"))
            {
                end = token.begin;
                while (end > 0 && IsSpace(rest[end - 1]))
                    --end;
                break;
            }
        break;
    }
    case ObjectKind::Trigger:
    {
        // A trigger's label is its first token alone; an entry with nothing after TRIGGER still
        // returns true, with an empty label.
        std::size_t pos = 0;
        Token token;
        label = NextToken(rest, pos, rest.size(), token) ? std::u16string(rest.substr(token.begin, token.end - token.begin))
                                                         : std::u16string();
        return true;
    }
    }
    label.assign(rest.substr(0, end));
    return true;
}

void FillObjectsTree(CMainFrame& host, const sqlite_base& e, bool utf16)
{
    if (utf16)
    {
        FillKind(host, ObjectKind::Table, e.m_vTableSqlW, host.m_hTablesItem, host.m_mapTables);
        FillKind(host, ObjectKind::Index, e.m_vIndexSqlW, host.m_hIndexesItem, host.m_mapIndexes);
        FillKind(host, ObjectKind::View, e.m_vViewSqlW, host.m_hViewsItem, host.m_mapViews);
        FillKind(host, ObjectKind::Trigger, e.m_vTriggerSqlW, host.m_hTriggersItem, host.m_mapTriggers);
    }
    else
    {
        FillKind(host, ObjectKind::Table, e.m_vTableSql, host.m_hTablesItem, host.m_mapTables);
        FillKind(host, ObjectKind::Index, e.m_vIndexSql, host.m_hIndexesItem, host.m_mapIndexes);
        FillKind(host, ObjectKind::View, e.m_vViewSql, host.m_hViewsItem, host.m_mapViews);
        FillKind(host, ObjectKind::Trigger, e.m_vTriggerSql, host.m_hTriggersItem, host.m_mapTriggers);
    }
    // Categories are expanded only after all four are filled; a category item that is 0 is skipped
    // here, as it is in FillKind.
    for (HTREEITEM category : {host.m_hTablesItem, host.m_hTriggersItem, host.m_hIndexesItem, host.m_hViewsItem})
        if (category != 0)
            host.m_pObjectsTree->Expand(category);
}

} // namespace varnel
