/*
 * Checks a table's schema record: StatementObjectName unquotes the first token of a statement's
 * name part, and TableRecordIntact needs a clean record of type "table" whose non-empty name
 * matches both the table name and that unquoted name.
 */
#include "engine/v3/SchemaRecordCheck.h"

#include "engine/sql/SqlText.h"

namespace varnel::v3 {

std::u16string StatementObjectName(std::u16string_view namePart)
{
    std::size_t pos = 0;
    sqltext::Token token;
    if (!sqltext::NextToken(namePart, pos, namePart.size(), token))
        return {};
    const std::u16string_view text = namePart.substr(token.begin, token.end - token.begin);
    if (token.kind != sqltext::TokenKind::Quoted && token.kind != sqltext::TokenKind::String)
        return std::u16string(text);
    // A bracket closes with "]", any other quote with itself.
    const char16_t close = text.front() == u'[' ? u']' : text.front();
    std::u16string name;
    for (std::size_t i = 1; i < text.size(); ++i)
    {
        if (text[i] == close)
        {
            // Inside brackets the first "]" always ends the name; elsewhere a doubled quote
            // continues it, so "a""b" gives a"b.
            if (close == u']' || i + 1 >= text.size() || text[i + 1] != close)
                break;
            ++i; // a doubled quote stands for one
        }
        name.push_back(text[i]);
    }
    return name;
}

bool TableRecordIntact(bool recordClean, const std::u16string& type, const std::u16string& name,
                       const std::u16string& tableName, std::u16string_view namePart)
{
    return recordClean && type == u"table" && !name.empty() && name == tableName &&
           StatementObjectName(namePart) == name;
}

} // namespace varnel::v3
