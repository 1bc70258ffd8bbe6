#include "engine/TableDescriptor.h"

namespace varnel {

namespace {

constexpr std::size_t npos = std::u16string::npos;

// Position of the first c in [pos, end) outside quoted names ("a+b", [c~d], 'x', `y`), or npos. Names
// are kept as written, so a '+', '~' or '#' inside quotes belongs to the name.
std::size_t FindOutsideQuotes(const std::u16string& text, char16_t c, std::size_t pos, std::size_t end)
{
    char16_t close = 0;
    for (; pos < end; ++pos)
    {
        const char16_t u = text[pos];
        if (close != 0)
        {
            if (u == close)
                close = 0; // a doubled quote closes and opens again
            continue;
        }
        if (u == c)
            return pos;
        if (u == u'"' || u == u'\'' || u == u'`')
            close = u;
        else if (u == u'[')
            close = u']';
    }
    return npos;
}

} // namespace

TableDescriptor ParseTableDescriptor(const std::u16string& text)
{
    TableDescriptor d;
    // The root page ends the descriptor: the digits after its last '#'.
    const std::size_t hash = text.rfind(u'#');
    const std::size_t columnsEnd = hash == npos ? text.size() : hash;
    // A damaged name with an unclosed quote: take the first '+' as it stands.
    std::size_t plus = FindOutsideQuotes(text, u'+', 0, columnsEnd);
    if (plus == npos)
        plus = text.find(u'+');
    if (plus == npos || plus > columnsEnd)
    {
        d.name = text;
        return d;
    }
    d.name = text.substr(0, plus);
    for (std::size_t pos = plus + 1; pos < columnsEnd;)
    {
        std::size_t end = FindOutsideQuotes(text, u'~', pos, columnsEnd);
        if (end == npos)
            end = text.find(u'~', pos) < columnsEnd ? text.find(u'~', pos) : columnsEnd;
        std::u16string column = text.substr(pos, end - pos);
        if (end == columnsEnd && column.empty())
            break;
        if (!column.empty() && column.back() == u'>')
            d.pkMarker = PrimaryKeyMarkerOf(d.columns.size());
        d.columns.push_back(std::move(column));
        pos = end + 1;
    }
    std::int64_t root = 0;
    if (hash != npos)
        for (std::size_t i = hash + 1; i < text.size() && text[i] >= u'0' && text[i] <= u'9'; ++i)
        {
            root = root * 10 + (text[i] - u'0');
            if (root > INT32_MAX)
                break;
        }
    d.rootPage = static_cast<std::int32_t>(root > INT32_MAX ? 0 : root);
    return d;
}

} // namespace varnel
