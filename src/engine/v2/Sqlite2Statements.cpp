#include "engine/v2/Sqlite2Statements.h"

#include "engine/sql/AsciiCase.h"
#include "engine/sql/SqlKeywords.h"

#include <span>

namespace varnel::v2 {

using namespace sqltext;

namespace {

constexpr std::string_view kCreateTable = "CREATE TABLE";
constexpr std::string_view kCreateIndex = "CREATE INDEX";
constexpr std::string_view kCreateUniqueIndex = "CREATE UNIQUE INDEX";

bool IsBlank(char c) { return IsSpace(c, kSqlite2Tokens); }

// The statement from `from` cut into words, quoted names or strings, and single punctuation bytes.
std::vector<Token> Tokenize(std::string_view text, std::size_t from)
{
    std::vector<Token> tokens;
    Token token;
    for (std::size_t pos = from; NextToken(text, pos, text.size(), token, kSqlite2Tokens);)
        tokens.push_back(token);
    return tokens;
}

class TokenView
{
public:
    TokenView(std::string_view text, std::vector<Token> tokens) : m_text(text), m_tokens(std::move(tokens)) {}
    std::size_t Size() const { return m_tokens.size(); }
    const Token& At(std::size_t i) const { return m_tokens[i]; }
    std::string_view Text(std::size_t i) const
    {
        return m_text.substr(m_tokens[i].begin, m_tokens[i].end - m_tokens[i].begin);
    }
    bool IsPunct(std::size_t i, char c) const
    {
        return i < Size() && m_tokens[i].kind == TokenKind::Punct && m_text[m_tokens[i].begin] == c;
    }
    bool IsWord(std::size_t i, std::string_view word) const { return i < Size() && IsKeyword(m_text, m_tokens[i], word); }
    bool IsAnyWord(std::size_t i, std::span<const std::string_view> words) const
    {
        return i < Size() && IsAnyKeyword(m_text, m_tokens[i], words);
    }
    // A bare word or anything quoted: the SQLite 2.1 analysis takes '...' for a name too.
    bool IsName(std::size_t i) const
    {
        return i < Size() && (m_tokens[i].kind == TokenKind::Word || m_tokens[i].kind == TokenKind::Quoted ||
                              m_tokens[i].kind == TokenKind::String);
    }
    // Name at i, also written database.name; returns the index after it and its byte range.
    std::size_t ReadName(std::size_t i, std::size_t& begin, std::size_t& end) const
    {
        begin = m_tokens[i].begin;
        end = m_tokens[i].end;
        ++i;
        if (IsPunct(i, '.') && IsName(i + 1))
        {
            end = m_tokens[i + 1].end;
            i += 2;
        }
        return i;
    }

private:
    std::string_view m_text;
    std::vector<Token> m_tokens;
};

struct Element
{
    std::size_t first; // token indexes, last exclusive
    std::size_t last;
};

// Splits the parenthesised list opened at token open into elements at commas outside parentheses.
// closeToken receives the index of the closing parenthesis, or Size() when the text ends before it.
std::vector<Element> SplitList(const TokenView& tokens, std::size_t open, std::size_t& closeToken)
{
    std::vector<Element> elements;
    int depth = 0;
    std::size_t start = open + 1;
    closeToken = tokens.Size();
    for (std::size_t i = open + 1; i < tokens.Size(); ++i)
    {
        if (tokens.IsPunct(i, '('))
            ++depth;
        else if (tokens.IsPunct(i, ')'))
        {
            if (depth == 0)
            {
                closeToken = i;
                break;
            }
            --depth;
        }
        else if (depth == 0 && tokens.IsPunct(i, ','))
        {
            elements.push_back({start, i});
            start = i + 1;
        }
    }
    elements.push_back({start, closeToken});
    return elements;
}

// A name without its quotes, when it has both.
std::string Unquoted(std::string_view name)
{
    const std::uint32_t close = name.empty() ? 0 : ClosingQuote(Unit(name.front()));
    if (name.size() >= 2 && close != 0 && Unit(name.back()) == close)
        return std::string(name.substr(1, name.size() - 2));
    return std::string(name);
}

bool IsTableConstraint(const TokenView& tokens, std::size_t i)
{
    const bool keyWord = tokens.IsWord(i, "PRIMARY") || tokens.IsWord(i, "FOREIGN");
    return tokens.IsAnyWord(i, kTableConstraintWords) && (!keyWord || tokens.IsWord(i + 1, "KEY"));
}

// Words that end a column's type and start its constraints (no generated columns in SQLite 2.1).
bool IsColumnConstraintWord(const TokenView& tokens, std::size_t i)
{
    return tokens.IsAnyWord(i, std::span(kColumnConstraintWords).first(kSqlite2ColumnConstraintWords));
}

bool HasPrimaryKey(const TokenView& tokens, const Element& e)
{
    for (std::size_t i = e.first; i + 1 < e.last; ++i)
        if (tokens.IsWord(i, "PRIMARY") && tokens.IsWord(i + 1, "KEY"))
            return true;
    return false;
}

// The type text as the type mapping takes it: from the first byte after the name to a blank, "," or ")",
// a "(" taking in everything up to its closing ")". Empty when fewer than four bytes follow the name.
std::string DeclaredTypeText(std::string_view rest)
{
    if (rest.size() < 4)
        return {};
    std::size_t i = 0;
    while (i < rest.size())
    {
        const char c = rest[i];
        if (c == '(')
        {
            int depth = 0;
            for (; i < rest.size(); ++i)
            {
                if (rest[i] == '(')
                    ++depth;
                else if (rest[i] == ')' && --depth == 0)
                    break;
            }
            if (i < rest.size())
                ++i;
            continue;
        }
        if (IsBlank(c) || c == ',' || c == ')')
            break;
        ++i;
    }
    return std::string(rest.substr(0, i));
}

ColumnDefinition AnalyzeColumn(std::string_view text, const TokenView& tokens, const Element& e, bool& isInteger)
{
    ColumnDefinition column;
    const Token& name = tokens.At(e.first);
    column.entry = std::string(tokens.Text(e.first));
    const bool hasDefinition = e.first + 1 < e.last;
    if (name.kind == TokenKind::Word && hasDefinition)
        column.entry += ' ';
    if (hasDefinition)
    {
        const std::size_t restBegin = tokens.At(e.first + 1).begin;
        const std::size_t restEnd = tokens.At(e.last - 1).end;
        column.declaredType = DeclaredTypeText(text.substr(restBegin, restEnd - restBegin));
    }
    // The type is every word before the constraints; only a type of exactly INTEGER makes an alias.
    std::size_t i = e.first + 1;
    std::size_t typeWords = 0;
    bool integerWord = false;
    while (i < e.last && tokens.IsName(i) && tokens.At(i).kind == TokenKind::Word && !IsColumnConstraintWord(tokens, i))
    {
        integerWord = typeWords == 0 && tokens.IsWord(i, "INTEGER");
        ++typeWords;
        ++i;
    }
    isInteger = typeWords == 1 && integerWord && !tokens.IsPunct(i, '(');
    column.integerPrimaryKey = isInteger && HasPrimaryKey(tokens, e);
    return column;
}

// Column named by a table constraint PRIMARY KEY(name) of a single column; empty otherwise.
std::string SinglePrimaryKeyColumn(const TokenView& tokens, const Element& e)
{
    for (std::size_t i = e.first; i + 2 < e.last; ++i)
    {
        if (!(tokens.IsWord(i, "PRIMARY") && tokens.IsWord(i + 1, "KEY") && tokens.IsPunct(i + 2, '(')))
            continue;
        std::size_t close = 0;
        const std::vector<Element> names = SplitList(tokens, i + 2, close);
        if (names.size() != 1 || names[0].first >= names[0].last || !tokens.IsName(names[0].first))
            return {};
        return Unquoted(tokens.Text(names[0].first));
    }
    return {};
}

} // namespace

StatementMatch RecognizeStatement(std::string_view text, std::size_t from)
{
    StatementMatch match = FindStatement(text, from);
    if (match.kind == StatementKind::VirtualTable)
        match.kind = StatementKind::Skipped;
    return match;
}

std::uint32_t RootPageBefore(std::string_view text, std::size_t position)
{
    if (position < 2 || position - 2 >= text.size())
        return 0;
    std::size_t first = position - 1; // one past the last digit
    while (first > 0 && text[first - 1] >= '0' && text[first - 1] <= '9')
        --first;
    std::uint64_t value = 0;
    for (std::size_t i = first; i < position - 1; ++i)
    {
        value = value * 10 + static_cast<std::uint64_t>(text[i] - '0');
        if (value > UINT32_MAX)
            return 0;
    }
    return static_cast<std::uint32_t>(value);
}

std::optional<TableDefinition> AnalyzeCreateTable(std::string_view text)
{
    if (!StartsWithIgnoreCase(text, kCreateTable))
        return std::nullopt;
    const TokenView tokens(text, Tokenize(text, kCreateTable.size()));
    if (!tokens.IsName(0))
        return std::nullopt;
    TableDefinition table;
    std::size_t nameBegin = 0, nameEnd = 0;
    const std::size_t open = tokens.ReadName(0, nameBegin, nameEnd);
    table.name = std::string(text.substr(nameBegin, nameEnd - nameBegin));
    if (!tokens.IsPunct(open, '('))
        return std::nullopt;

    std::size_t close = 0;
    const std::vector<Element> elements = SplitList(tokens, open, close);
    std::vector<bool> integerTyped;
    std::string tablePrimaryKey;
    bool constraints = false;
    for (const Element& e : elements)
    {
        if (e.first >= e.last)
            continue; // an empty element (",,") names no column
        if (!constraints && IsTableConstraint(tokens, e.first))
            constraints = true;
        if (constraints)
        {
            if (tablePrimaryKey.empty())
                tablePrimaryKey = SinglePrimaryKeyColumn(tokens, e);
            continue;
        }
        bool isInteger = false;
        table.columns.push_back(AnalyzeColumn(text, tokens, e, isInteger));
        integerTyped.push_back(isInteger);
    }
    if (table.columns.empty())
        return std::nullopt;

    if (!tablePrimaryKey.empty())
        for (std::size_t i = 0; i < table.columns.size(); ++i)
        {
            std::string name = table.columns[i].entry;
            while (!name.empty() && name.back() == ' ')
                name.pop_back();
            if (integerTyped[i] && EqualsIgnoreCase(Unquoted(name), tablePrimaryKey))
                table.columns[i].integerPrimaryKey = true;
        }
    // A table has one row-number alias at most: keep the first.
    bool seen = false;
    for (ColumnDefinition& c : table.columns)
    {
        if (c.integerPrimaryKey && seen)
            c.integerPrimaryKey = false;
        seen = seen || c.integerPrimaryKey;
    }

    const std::size_t end = close < tokens.Size() ? tokens.At(close).begin : tokens.At(tokens.Size() - 1).end;
    table.statement = std::string(text.substr(0, end));
    return table;
}

IndexDefinition AnalyzeCreateIndex(std::string_view text)
{
    IndexDefinition index;
    std::size_t keyword = 0;
    if (StartsWithIgnoreCase(text, kCreateUniqueIndex))
        keyword = kCreateUniqueIndex.size();
    else if (StartsWithIgnoreCase(text, kCreateIndex))
        keyword = kCreateIndex.size();
    else
        return index;
    const TokenView tokens(text, Tokenize(text, keyword));
    if (!tokens.IsName(0))
        return index;
    std::size_t begin = 0, end = 0;
    std::size_t i = tokens.ReadName(0, begin, end);
    index.name = std::string(text.substr(begin, end - begin));
    if (tokens.IsWord(i, "ON") && tokens.IsName(i + 1))
        i = tokens.ReadName(i + 1, begin, end);
    if (!tokens.IsPunct(i, '('))
    {
        // No column list: keep the statement whole so the object is still listed.
        std::size_t last = tokens.At(tokens.Size() - 1).end;
        index.texts.emplace_back(text.substr(0, last));
        return index;
    }
    std::size_t close = 0;
    for (const Element& e : SplitList(tokens, i, close))
        if (e.first < e.last)
            index.texts.emplace_back(text.substr(0, tokens.At(e.last - 1).end));
    if (index.texts.empty())
        index.texts.emplace_back(text.substr(0, tokens.At(i).end));
    return index;
}

} // namespace varnel::v2
