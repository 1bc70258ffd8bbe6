/*
 * Answers questions about one recovered table (its rowid alias column, and the marker and root
 * page the engines' walks take). It also builds the table's UTF-16 descriptor, and TrimmedBlanks
 * strips space, tab, CR and LF from both ends.
 */
#include "engine/RecoveredSchema.h"

#include "platform/TextConvert.h"

#include <cstdint>

namespace varnel {

int RecoveredTable::RowidAliasColumn() const
{
    // The last marked column, as the descriptor's reader took it.
    for (std::size_t i = columns.size(); i-- > 0;)
        if (columns[i].rowidAlias)
            return static_cast<int>(i);
    return -1;
}

int RecoveredTable::PkMarker() const
{
    const int column = RowidAliasColumn();
    // With no alias column, the table takes kNoPrimaryKeyMarker instead of a per-column marker.
    return column < 0 ? kNoPrimaryKeyMarker : PrimaryKeyMarkerOf(static_cast<std::size_t>(column));
}

std::int32_t RecoveredTable::RootPageArgument() const
{
    // A root page such as 3000000000 does not fit int32_t and yields 0.
    return rootPage > static_cast<std::uint32_t>(INT32_MAX) ? 0 : static_cast<std::int32_t>(rootPage);
}

std::string TrimmedBlanks(std::string_view text)
{
    constexpr std::string_view kBlanks = " \t\r\n";
    const std::size_t begin = text.find_first_not_of(kBlanks);
    // An empty or all-blank text gives an empty string.
    if (begin == std::string_view::npos)
        return {};
    return std::string(text.substr(begin, text.find_last_not_of(kBlanks) - begin + 1));
}

std::string RecoveredTable::TrimmedName() const { return TrimmedBlanks(name); }

std::u16string TableDescriptorOf(const RecoveredTable& table)
{
    std::u16string descriptor = Utf8ToUtf16(table.name) + u"+";
    for (const RecoveredColumn& column : table.columns)
    {
        descriptor += Utf8ToUtf16(column.name);
        if (column.rowidAlias)
            descriptor += kPkMarkerText;
        descriptor += u'~';
    }
    // Table t with alias column a, column b and root page 2 gives t+a, then kPkMarkerText, then
    // ~b~#2.
    return descriptor + u"#" + ToU16(static_cast<unsigned long long>(table.rootPage));
}

} // namespace varnel
