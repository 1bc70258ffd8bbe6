/*
 * Takes CREATE statements apart with the shared SQL tokenizer helpers, on UTF-8 bytes or UTF-16
 * units through one template. AnalyseTable locates the name part and the parenthesised column list
 * and splits that list at top-level commas. It parses each part as a column until the first
 * table-constraint part, which marks the end of the column definitions. It then reads the table
 * options and settles which column aliases the row id. AnalyseIndex records, for each word of an
 * index's column list, the text up to that word. ReplaceDeclaredTypes rewrites column types from
 * the end back to the start. The explicit instantiations at the end let other files link against
 * both unit types.
 */
#include "engine/v3/StatementAnalysis.h"

#include "engine/sql/SqlKeywords.h"
#include "platform/TextConvert.h"

namespace varnel {

using namespace sqltext;

namespace {

constexpr std::string_view kCreateTable = "CREATE TABLE";
constexpr std::string_view kInteger = "INTEGER";

template <class C> using Sv = std::basic_string_view<C>;

// These overloads give template code a UTF-16 string whichever unit type it was instantiated for.
std::u16string Widen(std::string_view s) { return Utf8ToUtf16(s); }
std::u16string Widen(std::u16string_view s) { return std::u16string(s); }

// A name without its quotes or brackets, for comparing column names.
template <class C> Sv<C> Dequoted(Sv<C> name)
{
    // One unit is stripped from each end whenever the first unit is a quote; the last unit is not
    // checked. For example, "id" in double quotes becomes id, and a two-unit quoted name becomes
    // empty.
    if (name.size() >= 2 && IsQuote(Unit(name.front())))
        return name.substr(1, name.size() - 2);
    return name;
}

template <class C> bool SameName(Sv<C> a, Sv<C> b) { return SameIgnoringCase(Dequoted(a), Dequoted(b)); }

// Start and end of each comma-separated part of [begin, end), commas inside quotes or groups ignored.
template <class C> std::vector<std::pair<std::size_t, std::size_t>> SplitList(Sv<C> t, std::size_t begin, std::size_t end)
{
    std::vector<std::pair<std::size_t, std::size_t>> parts;
    // Because the loop runs while begin <= end, an empty range still yields one empty part, and a
    // trailing comma yields an empty last part. For example, "a,b" over [0,3) gives (0,1) and
    // (2,3), after which begin is 4 and the loop stops.
    while (begin <= end)
    {
        std::size_t comma = FindOutside(t, begin, end, ',');
        if (comma == npos)
            comma = end;
        parts.emplace_back(begin, comma);
        begin = comma + 1;
    }
    return parts;
}

// The declared type's first word, with a size in parentheses that follows it directly.
template <class C> std::size_t TypeWordEnd(Sv<C> t, std::size_t begin, std::size_t end)
{
    // The scan stops at the first blank outside parentheses and quotes. "DECIMAL(10, 2)" therefore
    // stays whole, "UNSIGNED BIG INT" gives "UNSIGNED", and "VARCHAR (20)" gives only "VARCHAR".
    std::size_t pos = begin;
    while (pos < end && !IsSpace(t[pos]))
    {
        const std::uint32_t u = Unit(t[pos]);
        if (u == '(')
        {
            const std::size_t close = MatchingParen(t, pos, end);
            pos = close == npos ? end : close + 1;
        }
        else if (IsQuote(u))
            pos = SkipQuoted(t, pos, end);
        else
            ++pos;
    }
    return pos;
}

// Type name of a column definition, from pos (after the column's name): words (or quoted words) up to
// the first constraint word, then an optional size group. [typeBegin, typeEnd) is npos when there is
// none; pos ends after the type.
template <class C> void ScanTypeName(Sv<C> t, std::size_t& pos, std::size_t end, std::size_t& typeBegin, std::size_t& typeEnd)
{
    Token token;
    typeBegin = typeEnd = npos;
    // save holds the position before each token, so a token that is not part of the type is put
    // back for the constraint loop to see. For "VARCHAR(20) NOT NULL", the type runs through
    // "(20)" and pos stays after the group. A group seen before any word is put back.
    for (std::size_t save = pos; NextToken(t, pos, end, token); save = pos)
    {
        const bool word = token.kind == TokenKind::Word || token.kind == TokenKind::Quoted ||
                          token.kind == TokenKind::String;
        if (word && !IsAnyKeyword(t, token, kColumnConstraintWords))
        {
            if (typeBegin == npos)
                typeBegin = token.begin;
            typeEnd = token.end;
            continue;
        }
        if (token.kind == TokenKind::Group && typeBegin != npos)
            typeEnd = token.end;
        else
            pos = save;
        break;
    }
}

// One column definition in [begin, end); false when it holds no token.
template <class C> bool ParseColumn(Sv<C> t, std::size_t begin, std::size_t end, AnalysedColumn& column, Sv<C>& name,
                                    Sv<C>& declaredType)
{
    std::size_t pos = begin;
    Token token;
    if (!NextToken(t, pos, end, token))
        return false;
    // The first token is the column's name, kept with any quotes it has.
    name = t.substr(token.begin, token.end - token.begin);
    column.name = Widen(name);

    std::size_t typeBegin = npos, typeEnd = npos;
    ScanTypeName(t, pos, end, typeBegin, typeEnd);
    if (typeBegin != npos)
    {
        declaredType = t.substr(typeBegin, typeEnd - typeBegin);
        column.declaredType = Widen(declaredType);
        column.typeWord = Widen(t.substr(typeBegin, TypeWordEnd(t, typeBegin, typeEnd) - typeBegin));
    }

    // Constraints: the ones that matter for recovery.
    bool primaryKey = false, descending = false;
    // The loop visits every remaining token; tokens that start no constraint listed here are
    // passed over.
    while (NextToken(t, pos, end, token))
    {
        if (IsKeyword(t, token, "PRIMARY"))
        {
            std::size_t peek = pos;
            Token next;
            if (NextToken(t, peek, end, next) && IsKeyword(t, next, "KEY"))
            {
                primaryKey = true;
                pos = peek;
                std::size_t order = pos;
                // A separate cursor is used here, so DESC is only looked at and is read again,
                // then ignored, on the next turn.
                if (NextToken(t, order, end, next) && IsKeyword(t, next, "DESC"))
                    descending = true;
            }
        }
        else if (IsKeyword(t, token, "DEFAULT"))
        {
            Token value;
            if (!NextToken(t, pos, end, value))
                break;
            std::size_t valueEnd = value.end;
            Token more;
            std::size_t peek = pos;
            // A sign is joined to the token after it, and a lone X is joined to a string that
            // starts right after it. For example, "DEFAULT -5" gives "-5" and "DEFAULT x'0A'"
            // gives "x'0A'", while "x 'a'" with a blank gives just "x".
            const bool sign = IsPunct(t, value, '+') || IsPunct(t, value, '-');
            const bool blobPrefix = value.kind == TokenKind::Word && value.end - value.begin == 1 &&
                                    AsciiUpper(Unit(t[value.begin])) == 'X';
            if ((sign || blobPrefix) && NextToken(t, peek, end, more) &&
                (sign || (more.kind == TokenKind::String && more.begin == value.end)))
            {
                valueEnd = more.end;
                pos = peek;
            }
            column.defaultText = Widen(t.substr(value.begin, valueEnd - value.begin));
        }
        else if (IsKeyword(t, token, "AS"))
        {
            // The token after AS is taken as the expression; the column counts as stored only when
            // STORED follows that expression.
            column.generated = kColumnGeneratedVirtual;
            Token expression, storage;
            if (NextToken(t, pos, end, expression))
            {
                std::size_t peek = pos;
                if (NextToken(t, peek, end, storage) && IsKeyword(t, storage, "STORED"))
                    column.generated = kColumnGeneratedStored, pos = peek;
            }
        }
    }
    // The declared type must be the single word INTEGER, ignoring case, so INT, BIGINT or
    // INTEGER(8) make no alias, and neither does a column with no type (empty view).
    column.rowidAlias = primaryKey && !descending && EqualsIgnoreCase(declaredType, kInteger);
    return true;
}

// The single column of a table-level PRIMARY KEY (...), or an empty view when it names several.
template <class C> Sv<C> TablePrimaryKeyColumn(Sv<C> t, std::size_t begin, std::size_t end)
{
    std::size_t pos = begin;
    Token token;
    if (!NextToken(t, pos, end, token))
        return {};
    if (IsKeyword(t, token, "CONSTRAINT"))
    {
        // The token after CONSTRAINT is its name; the token after the name must then be PRIMARY.
        if (!NextToken(t, pos, end, token) || !NextToken(t, pos, end, token))
            return {};
    }
    Token key, group;
    if (!IsKeyword(t, token, "PRIMARY") || !NextToken(t, pos, end, key) || !IsKeyword(t, key, "KEY") ||
        !NextToken(t, pos, end, group) || group.kind != TokenKind::Group || group.end - group.begin < 2)
        return {};
    const auto parts = SplitList(t, group.begin + 1, group.end - 1);
    if (parts.size() != 1)
        return {};
    std::size_t inner = parts[0].first;
    Token column;
    // Only the part's first token counts, so "id DESC" or "id COLLATE NOCASE" gives "id".
    if (!NextToken(t, inner, parts[0].second, column))
        return {};
    return t.substr(column.begin, column.end - column.begin);
}

} // namespace

template <class C> TableAnalysis<C> AnalyseTable(Sv<C> t, std::size_t keywordPos)
{
    TableAnalysis<C> a;
    const std::size_t end = t.size();
    // Analysis starts right after the 12 units of "CREATE TABLE" at keywordPos.
    std::size_t pos = keywordPos + kCreateTable.size();
    while (pos < end && IsSpace(t[pos]))
        ++pos;
    // Text that ends right after the keyword leaves the result RunsPastText.
    if (pos >= end)
        return a;
    if (Unit(t[pos]) == ')')
    {
        a.result = AnalysisResult::Nothing;
        return a;
    }
    // The "(" is searched outside quotes, so a quoted table name containing "(" is passed over.
    const std::size_t open = FindOutside(t, pos, end, '(');
    if (open == npos)
        return a;
    const std::size_t close = MatchingParen(t, open, end);
    if (close == npos)
        return a;
    // namePart keeps everything between the keyword and "(", such as "IF NOT EXISTS main.t ".
    a.namePart.assign(t.substr(pos, open - pos));
    a.tableText.assign(t.substr(keywordPos, close - keywordPos));
    a.fullText.assign(t.substr(keywordPos));

    std::vector<Sv<C>> names, types;
    bool constraints = false;
    for (const auto& [begin, stop] : SplitList(t, open + 1, close))
    {
        std::size_t peek = begin;
        Token first;
        if (!NextToken(t, peek, stop, first))
            continue; // an empty definition (a damaged list) is no column
        // Once a part starts with a table-constraint word, every later part is treated as a
        // constraint too.
        if (!constraints && IsAnyKeyword(t, first, kTableConstraintWords))
            constraints = true;
        if (constraints)
        {
            // PRIMARY KEY (x) over one column declared INTEGER makes x the row id as well.
            const Sv<C> key = TablePrimaryKeyColumn(t, begin, stop);
            // Only columns already parsed are matched. For "id INTEGER, name TEXT, PRIMARY
            // KEY(id)", columns[0] becomes the alias.
            for (std::size_t i = 0; !key.empty() && i < names.size(); ++i)
                if (SameName(names[i], key) && EqualsIgnoreCase(types[i], kInteger))
                    a.columns[i].rowidAlias = true;
            continue;
        }
        AnalysedColumn column;
        Sv<C> name, type;
        if (ParseColumn(t, begin, stop, column, name, type))
        {
            a.columns.push_back(std::move(column));
            names.push_back(name);
            types.push_back(type);
        }
    }

    // Table options after the column list.
    std::size_t tail = close + 1;
    Token word, next;
    // Every token after ")" is checked, so WITHOUT ROWID and STRICT are found in either order.
    while (NextToken(t, tail, end, word))
        if (IsKeyword(t, word, "WITHOUT"))
        {
            std::size_t peek = tail;
            if (NextToken(t, peek, end, next) && IsKeyword(t, next, "ROWID"))
                a.withoutRowid = true;
        }
        else if (IsKeyword(t, word, "STRICT"))
            a.strict = true;
    // One row id alias at most, and none in a table without row ids.
    bool aliasSeen = false;
    // For "a INTEGER PRIMARY KEY, b INTEGER PRIMARY KEY", only a stays the alias.
    for (AnalysedColumn& column : a.columns)
    {
        column.rowidAlias = column.rowidAlias && !a.withoutRowid && !aliasSeen;
        aliasSeen = aliasSeen || column.rowidAlias;
    }
    a.result = AnalysisResult::Done;
    return a;
}

template <class C> IndexAnalysis<C> AnalyseIndex(Sv<C> t, std::size_t keywordPos, std::size_t keywordLength)
{
    IndexAnalysis<C> a;
    const std::size_t end = t.size();
    // keywordLength comes from the caller, since the keyword text at keywordPos can vary in
    // length.
    std::size_t pos = keywordPos + keywordLength;
    Token name, token;
    if (!NextToken(t, pos, end, name))
        return a;
    if (IsPunct(t, name, ')'))
    {
        a.result = AnalysisResult::Nothing;
        return a;
    }
    a.name.assign(t.substr(name.begin, name.end - name.begin));
    if (!NextToken(t, pos, end, token))
        return a;
    if (IsKeyword(t, token, "ON") && !NextToken(t, pos, end, token))
        return a; // token is now the table name
    // When the token just read is itself the parenthesised list, the list starts there; otherwise
    // the list must follow that token, after any blanks.
    const std::size_t open = SkipSpace(t, token.kind == TokenKind::Group ? token.begin : pos, end);
    if (open >= end || Unit(t[open]) != '(')
        return a;
    const std::size_t close = MatchingParen(t, open, end);
    if (close == npos)
        return a;

    // Each turn skips blanks and commas and then takes one word, which runs over parentheses and
    // quotes and stops at a blank, a comma or a comment. For "ON t(a DESC, b)", the entries end
    // after "a", after "DESC" and after "b".
    for (pos = open + 1;;)
    {
        while (true)
        {
            pos = SkipSpace(t, pos, close);
            if (pos < close && Unit(t[pos]) == ',')
                ++pos;
            else
                break;
        }
        if (pos >= close)
            break;
        std::size_t wordEnd = pos;
        while (wordEnd < close && !IsSpace(t[wordEnd]) && Unit(t[wordEnd]) != ',')
        {
            const std::uint32_t u = Unit(t[wordEnd]);
            if (u == '(')
            {
                const std::size_t inner = MatchingParen(t, wordEnd, close);
                wordEnd = inner == npos ? close : inner + 1;
            }
            else if (IsQuote(u))
                wordEnd = SkipQuoted(t, wordEnd, close);
            else if (SkipComment(t, wordEnd, close) != wordEnd)
                break;
            else
                ++wordEnd;
        }
        // Stepping one unit past the comment's start keeps the loop moving forward.
        if (wordEnd == pos) // a comment right where a word would start: SkipSpace passes it
            wordEnd = pos + 1;
        a.entries.emplace_back(t.substr(keywordPos, wordEnd - keywordPos));
        pos = wordEnd;
    }
    // An empty list such as "()" gives Nothing.
    if (a.entries.empty())
    {
        a.result = AnalysisResult::Nothing;
        return a;
    }
    // The last entry ends just before ")", so it includes any blanks or comment that follow the
    // last word.
    a.entries.back().assign(t.substr(keywordPos, close - keywordPos));
    a.fullText.assign(t.substr(keywordPos));
    a.result = AnalysisResult::Done;
    return a;
}

template <class C> bool ViewHasAs(Sv<C> t, std::size_t keywordPos, std::size_t keywordLength)
{
    std::size_t pos = keywordPos + keywordLength;
    Token token;
    while (NextToken(t, pos, t.size(), token))
        if (IsKeyword(t, token, "AS"))
            return true;
    return false;
}

namespace {

// The view argument only selects the overload, so the type text comes out as UTF-8 for char and
// unchanged for char16_t.
std::string AsText(std::string_view, const std::u16string& type) { return Utf16ToUtf8(type); }
std::u16string AsText(std::u16string_view, const std::u16string& type) { return type; }

} // namespace

template <class C>
std::basic_string<C> ReplaceDeclaredTypes(Sv<C> t, const std::vector<std::optional<std::u16string>>& types)
{
    // out is a copy, returned as is when the text holds no CREATE TABLE or no "(".
    std::basic_string<C> out(t);
    const StatementMatch match = FindStatement(t);
    if (match.kind != StatementKind::Table)
        return out;
    const std::size_t end = t.size();
    const std::size_t open = FindOutside(t, match.keywordPos + match.keywordLength, end, '(');
    if (open == npos)
        return out;
    // The recovered text may end inside the column list (the writer closes it).
    std::size_t close = MatchingParen(t, open, end);
    if (close == npos)
        close = end;

    struct Edit
    {
        std::size_t begin, end;
        std::basic_string<C> text;
    };
    std::vector<Edit> edits;
    std::size_t column = 0;
    // Columns are counted in list order, so types[i] belongs to the i-th non-empty part before the
    // first table constraint.
    for (const auto& [begin, stop] : SplitList(t, open + 1, close))
    {
        std::size_t pos = begin;
        Token token;
        if (!NextToken(t, pos, stop, token))
            continue;
        if (IsAnyKeyword(t, token, kTableConstraintWords))
            break; // the column list is over
        const std::size_t nameEnd = token.end;
        std::size_t typeBegin = npos, typeEnd = npos;
        ScanTypeName(t, pos, stop, typeBegin, typeEnd);
        // Columns past the end of types, or with an empty optional, keep their declared type.
        if (column < types.size() && types[column])
        {
            const std::basic_string<C> type = AsText(t, *types[column]);
            // With no declared type, the new type goes right after the name with a leading blank:
            // for "a, b" and types {INTEGER}, the result is "a INTEGER, b".
            if (typeBegin == npos)
                edits.push_back({nameEnd, nameEnd, static_cast<C>(' ') + type});
            else
                edits.push_back({typeBegin, typeEnd, type});
        }
        ++column;
    }
    // Edits are applied from last to first, so a replacement that changes the text's length never
    // shifts the offsets of edits still to be applied.
    for (auto edit = edits.rbegin(); edit != edits.rend(); ++edit)
        out.replace(edit->begin, edit->end - edit->begin, edit->text);
    return out;
}

std::u16string WidenStatementText(std::string_view text) { return Widen(text); }
std::u16string WidenStatementText(std::u16string_view text) { return Widen(text); }

template TableAnalysis<char> AnalyseTable<char>(Sv<char>, std::size_t);
template TableAnalysis<char16_t> AnalyseTable<char16_t>(Sv<char16_t>, std::size_t);
template IndexAnalysis<char> AnalyseIndex<char>(Sv<char>, std::size_t, std::size_t);
template IndexAnalysis<char16_t> AnalyseIndex<char16_t>(Sv<char16_t>, std::size_t, std::size_t);
template bool ViewHasAs<char>(Sv<char>, std::size_t, std::size_t);
template bool ViewHasAs<char16_t>(Sv<char16_t>, std::size_t, std::size_t);
template std::string ReplaceDeclaredTypes<char>(Sv<char>, const std::vector<std::optional<std::u16string>>&);
template std::u16string ReplaceDeclaredTypes<char16_t>(Sv<char16_t>, const std::vector<std::optional<std::u16string>>&);

} // namespace varnel
