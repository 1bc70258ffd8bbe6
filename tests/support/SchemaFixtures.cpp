/*
 * Turns a table descriptor string into a RecoveredTable. It parses the string, converts the names
 * to UTF-8, and strips the primary-key marker from column names to set rowidAlias.
 */
#include "support/SchemaFixtures.h"

#include "engine/TableDescriptor.h"
#include "platform/TextConvert.h"

namespace varnel::test {

RecoveredTable TableFromDescriptor(const std::u16string& descriptor, const std::vector<std::u16string>& types,
                                   const std::u16string& generatedCreate)
{
    const TableDescriptor d = ParseTableDescriptor(descriptor);
    RecoveredTable table;
    table.name = Utf16ToUtf8(d.name);
    table.rootPage = static_cast<std::uint32_t>(d.rootPage);
    table.generatedCreate = Utf16ToUtf8(generatedCreate);
    const std::u16string_view marker = kPkMarkerText;
    for (std::size_t i = 0; i < d.columns.size(); ++i)
    {
        std::u16string name = d.columns[i];
        RecoveredColumn& column = table.columns.emplace_back();
        // A column whose name ends with kPkMarkerText is flagged as the rowid alias and keeps its
        // name without the marker.
        column.rowidAlias = name.ends_with(marker);
        if (column.rowidAlias)
            name.resize(name.size() - marker.size());
        column.name = Utf16ToUtf8(name);
        // Types beyond the column count are ignored, and columns beyond the types keep an empty
        // mapped type.
        if (i < types.size())
            column.mappedType = Utf16ToUtf8(types[i]);
    }
    return table;
}

} // namespace varnel::test
