/*
 * Cuts an objects-tree label out of a schema list entry. ObjectLabel finds the first occurrence of
 * the kind's word (case ignored) and takes the text after it. The source format then picks one of
 * two cutters. The SQLite 2.1 cutter works on plain characters, while the other reads the rest as
 * SQL tokens through the sqltext reader. KindWord supplies the word whose length fixes where the
 * rest begins.
 */
#include "engine/sql/ObjectLabel.h"

#include "engine/sql/SqlText.h"

namespace varnel {

using namespace sqltext;

namespace {

std::string_view KindWord(ObjectKind kind)
{
    switch (kind)
    {
    case ObjectKind::Table: return "TABLE";
    case ObjectKind::Index: return "INDEX";
    case ObjectKind::View: return "VIEW";
    case ObjectKind::Trigger: return "TRIGGER";
    }
    return "";
}

// Each cut keeps the blanks before the name. Take the entry "CREATE VIRTUAL TABLE t USING
// fts5(a)": rest is " t USING fts5(a)", end first stops at the "(" and then at USING (position 3),
// so the label is " t ".
std::u16string Sqlite3Label(ObjectKind kind, std::u16string_view entry, std::size_t at, std::u16string_view rest)
{
    std::size_t end = rest.size();
    switch (kind)
    {
    case ObjectKind::Table:
    case ObjectKind::Index:
        // FindOutside returns the first "(" outside quotes and comments, so a parenthesis inside a
        // quoted name does not end the label.
        if (const std::size_t open = FindOutside(rest, 0, rest.size(), '('); open != npos)
            end = open;
        // A virtual table's name is followed by USING and its module.
        if (kind == ObjectKind::Table && FindIgnoringCase(entry.substr(0, at), "VIRTUAL") != npos)
        {
            std::size_t pos = 0;
            Token token;
            // The token search stops at end, so USING is looked for only before the column list.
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
        // A parenthesised group is one token, so an AS inside parentheses is passed over, and
        // without any AS the whole rest is kept. For " v AS SELECT 1" the search stops at 3 and
        // trims back to " v".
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
        // Only the first token after TRIGGER is kept, with its quotes if the name is quoted; an
        // empty rest gives an empty label.
        return NextToken(rest, pos, rest.size(), token) ? std::u16string(rest.substr(token.begin, token.end - token.begin))
                                                        : std::u16string();
    }
    }
    return std::u16string(rest.substr(0, end));
}

std::u16string Sqlite2Label(ObjectKind kind, std::u16string_view rest)
{
    // When the searched text is missing, npos stays and substr then keeps the whole rest.
    std::size_t end = std::u16string_view::npos;
    switch (kind)
    {
    case ObjectKind::Table:
    case ObjectKind::Index:
        end = rest.find(u'(');
        break;
    case ObjectKind::View:
        end = FindIgnoringCase(rest, " AS");
        break;
    case ObjectKind::Trigger:
    {
        std::size_t start = 0;
        // Leading blanks, tabs and line ends are dropped first, so the cut at the next space ends
        // the name rather than the blank before it.
        while (start < rest.size() && (rest[start] == u' ' || rest[start] == u'\t' || rest[start] == u'\n' ||
                                       rest[start] == u'\r'))
            ++start;
        rest = rest.substr(start);
        end = rest.find(u' ');
        break;
    }
    }
    return std::u16string(rest.substr(0, end));
}

} // namespace

bool ObjectLabel(SourceFormat format, ObjectKind kind, std::u16string_view entry, std::u16string& label)
{
    const std::string_view word = KindWord(kind);
    // The first occurrence wins, wherever it stands in the entry.
    const std::size_t at = FindIgnoringCase(entry, word);
    if (at == npos)
        return false;
    const std::u16string_view rest = entry.substr(at + word.size());
    label = format == SourceFormat::Sqlite2 ? Sqlite2Label(kind, rest) : Sqlite3Label(kind, entry, at, rest);
    return true;
}

} // namespace varnel
