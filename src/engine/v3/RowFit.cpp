/*
 * Gives a declared column type its affinity and builds a RowFit's per-field checks from a table's
 * shape. The constructor gives each stored column a rule and arranges the rules in record field
 * order. It keeps only the restrictive rules, in field order, which Fits relies on to stop at the
 * first check past a record's field count.
 */
#include "engine/v3/RowFit.h"

namespace varnel::v3 {

namespace {

// Case-insensitive search for word, which must be given in upper case because only a-z of text are
// folded. For example, "integer" matches "INT" at offset 0.
bool Contains(std::u16string_view text, std::string_view word)
{
    if (word.size() > text.size())
        return false;
    for (std::size_t at = 0; at + word.size() <= text.size(); ++at)
    {
        std::size_t i = 0;
        for (; i < word.size(); ++i)
        {
            char16_t c = text[at + i];
            if (c >= u'a' && c <= u'z')
                c = static_cast<char16_t>(c - (u'a' - u'A'));
            if (c != static_cast<char16_t>(word[i]))
                break;
        }
        if (i == word.size())
            return true;
    }
    return false;
}

// Space and the control characters 8 through 13.
bool IsBlank(char16_t c) { return c == u' ' || (c >= 8 && c <= 13); }

std::u16string_view Trimmed(std::u16string_view text)
{
    while (!text.empty() && IsBlank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && IsBlank(text.back()))
        text.remove_suffix(1);
    return text;
}

} // namespace

Affinity AffinityOf(std::u16string_view declaredType)
{
    // The tests run in this order, so the first match wins: "FLOATING POINT" holds "INT" inside
    // "POINT" and is INTEGER, not REAL.
    if (Contains(declaredType, "INT"))
        return Affinity::Integer;
    if (Contains(declaredType, "CHAR") || Contains(declaredType, "CLOB") || Contains(declaredType, "TEXT"))
        return Affinity::Text;
    // A type made only of blanks counts as no type.
    if (Contains(declaredType, "BLOB") || Trimmed(declaredType).empty())
        return Affinity::Blob;
    if (Contains(declaredType, "REAL") || Contains(declaredType, "FLOA") || Contains(declaredType, "DOUB"))
        return Affinity::Real;
    return Affinity::Numeric;
}

RowFit::RowFit(const TableShape& shape, const std::vector<int>& recordOrder) : m_bKnown(true)
{
    std::vector<std::uint8_t> stored;
    for (const FitColumn& column : shape.columns)
    {
        if (column.generated == kColumnGeneratedVirtual)
            continue;
        std::uint8_t rule = kAnyValue;
        // A generated value is left alone: which versions gave it its column's affinity is not certain.
        // A STRICT table's ANY column keeps every value as given.
        const std::u16string_view type = Trimmed(column.declaredType);
        // Only the word ANY, in any case, with nothing but surrounding blanks.
        const bool anyType = shape.strict && type.size() == 3 && Contains(type, "ANY");
        // A table without row ids has no row id alias, so the flag is ignored there.
        if (column.rowidAlias && !shape.withoutRowid)
            rule = kNullOnly;
        else if (column.generated == kColumnStored && !anyType && AffinityOf(type) == Affinity::Text)
            rule = kNoNumber;
        stored.push_back(rule);
    }
    m_nStoredColumns = stored.size();
    std::vector<std::uint8_t> rules; // per record field
    // Example: (id INTEGER PRIMARY KEY, name TEXT) in a rowid table gives the rules [null only, no
    // number] and two checks.
    if (recordOrder.empty() && !shape.withoutRowid)
        rules = std::move(stored);
    else
    {
        // Fields in key order: without that order only the field count can be checked.
        rules.assign(stored.size(), kAnyValue);
        // The mapping is used only when recordOrder has one entry per stored column. Entries
        // outside the stored range leave their field unchecked.
        for (std::size_t k = 0; recordOrder.size() == stored.size() && k < recordOrder.size(); ++k)
        {
            const int column = recordOrder[k];
            if (column >= 0 && static_cast<std::size_t>(column) < stored.size())
                rules[k] = stored[static_cast<std::size_t>(column)];
        }
    }
    for (std::size_t field = 0; field < rules.size(); ++field)
        if (rules[field] != kAnyValue)
            m_vChecks.push_back({field, rules[field]});
}

} // namespace varnel::v3
