/*
 * Cuts an object's display label out of a schema list entry. The kind's word is found
 * case-insensitively at its first occurrence anywhere in the entry, and the label is taken from
 * the text after it, ending where the kind's rule says. The function returns false only when that
 * word is absent.
 */
#include "engine/v3/ObjectLabel.h"

#include "engine/v3/SqlText.h"

namespace varnel {

using namespace sqltext;

namespace {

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

// Text is uppercased through AsciiUpper and compared with word, so word must be uppercase. The
// first match wins, even inside a longer word.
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

} // namespace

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
        // For example, "CREATE TABLE t (a)" leaves rest " t (a)", which ends at the parenthesis
        // and gives the label " t ".
        if (const std::size_t open = FindOutside(rest, 0, rest.size(), '('); open != npos)
            end = open;
        // A virtual table's name is followed by USING and its module.
        if (kind == ObjectKind::Table && FindWordIgnoringCase(entry.substr(0, at), u"VIRTUAL") != npos)
        {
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
        std::size_t pos = 0;
        Token token;
        // For example, "CREATE VIEW v AS SELECT 1" leaves rest " v AS SELECT 1". The label ends
        // before AS, and trailing blanks are trimmed, giving " v".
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
        std::size_t pos = 0;
        Token token;
        // Only the first token is kept. A rest with no token yields an empty label, and the
        // function still returns true.
        label = NextToken(rest, pos, rest.size(), token) ? std::u16string(rest.substr(token.begin, token.end - token.begin))
                                                         : std::u16string();
        return true;
    }
    }
    label.assign(rest.substr(0, end));
    return true;
}

} // namespace varnel
