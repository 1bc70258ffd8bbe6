/*
 * Splits a descriptor text into a table name, column texts, a primary key marker and a root page.
 * The name is everything before the first '+'; without '+' the whole text is the name and nothing
 * else is read. Columns are separated by '~' until a '#', and the digits after '#' give the root
 * page.
 */
#include "process/TableDescriptor.h"

namespace varnel {

TableDescriptor ParseTableDescriptor(const std::u16string& text)
{
    TableDescriptor d;
    const std::size_t plus = text.find(u'+');
    if (plus == std::u16string::npos)
    {
        d.name = text;
        return d;
    }
    d.name = text.substr(0, plus);
    std::size_t pos = plus + 1;
    while (pos < text.size() && text[pos] != u'#')
    {
        std::size_t end = text.find(u'~', pos);
        if (end == std::u16string::npos)
            end = text.size();
        const std::size_t hash = text.find(u'#', pos);
        // A '#' before the next '~' ends the column list without pushing the text before it, so
        // "t+a~b#5" keeps only column "a"; "t+a~b>~#5" gives columns "a" and "b>", pkMarker 11 and
        // root 5.
        if (hash != std::u16string::npos && hash < end)
        {
            pos = hash;
            break;
        }
        std::u16string column = text.substr(pos, end - pos);
        // Column index plus 10; a later column ending in '>' overwrites an earlier one.
        if (!column.empty() && column.back() == u'>')
            d.pkMarker = static_cast<int>(d.columns.size()) + 10;
        d.columns.push_back(std::move(column));
        pos = end + 1;
    }
    std::int64_t root = 0;
    if (pos < text.size() && text[pos] == u'#')
        for (std::size_t i = pos + 1; i < text.size() && text[i] >= u'0' && text[i] <= u'9'; ++i)
        {
            root = root * 10 + (text[i] - u'0');
            // Too large a number ends the loop and becomes 0 below, e.g. "#99999999999" gives root
            // page 0.
            if (root > INT32_MAX)
                break;
        }
    d.rootPage = static_cast<std::int32_t>(root > INT32_MAX ? 0 : root);
    return d;
}

} // namespace varnel
