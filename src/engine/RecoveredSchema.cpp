#include "engine/RecoveredSchema.h"

#include "platform/TextConvert.h"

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
    return column < 0 ? kNoPrimaryKeyMarker : PrimaryKeyMarkerOf(static_cast<std::size_t>(column));
}

std::string RecoveredTable::TrimmedName() const
{
    constexpr std::string_view kBlanks = " \t\r\n";
    const std::size_t begin = name.find_first_not_of(kBlanks);
    if (begin == std::string::npos)
        return {};
    return name.substr(begin, name.find_last_not_of(kBlanks) - begin + 1);
}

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
    return descriptor + u"#" + ToU16(static_cast<unsigned long long>(table.rootPage));
}

} // namespace varnel
