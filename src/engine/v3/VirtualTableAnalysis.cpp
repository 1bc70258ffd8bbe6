/*
 * Parses the text after a CREATE VIRTUAL TABLE keyword one token at a time: an optional IF NOT
 * EXISTS, a name with an optional schema prefix, USING and a module name, then an optional
 * parenthesised argument list. The result stays RunsPastText at the first token that does not
 * match, and becomes Done only once the module name is read and any argument list closes.
 * Arguments are split at top-level commas and passed to ArgumentColumn only for modules that
 * IsBuiltinVirtualTableModule accepts. One template serves both text widths and is instantiated
 * for each at the end.
 */
#include "engine/v3/VirtualTableAnalysis.h"

#include "engine/VirtualTableModules.h"
#include "engine/sql/SqlText.h"
#include "platform/TextConvert.h"

namespace varnel {

using namespace sqltext;

namespace {

template <class C> using Sv = std::basic_string_view<C>;

// Both widths come out as UTF-16: narrow text is converted from UTF-8, and wide text is copied.
std::u16string Widen(std::string_view s) { return Utf8ToUtf16(s); }
std::u16string Widen(std::u16string_view s) { return std::u16string(s); }

bool IsName(const Token& token)
{
    // A string literal is accepted anywhere a name is expected, alongside plain words and quoted
    // names.
    return token.kind == TokenKind::Word || token.kind == TokenKind::Quoted || token.kind == TokenKind::String;
}

// A name token without its quotes or brackets (a doubled quote inside stands for one).
template <class C> std::u16string Unquoted(Sv<C> t, const Token& token)
{
    const Sv<C> name = t.substr(token.begin, token.end - token.begin);
    if (token.kind == TokenKind::Word || name.size() < 2)
        return Widen(name);
    // The closing character is the opening one, except for brackets, which are never doubled, so
    // nothing inside [ ] is collapsed. Example: "a""b" gives inner a""b and out a"b.
    const std::uint32_t close = Unit(name.front()) == '[' ? ']' : Unit(name.front());
    std::u16string out;
    const std::u16string inner = Widen(name.substr(1, name.size() - 2));
    for (std::size_t i = 0; i < inner.size(); ++i)
    {
        out.push_back(inner[i]);
        if (close != ']' && inner[i] == close && i + 1 < inner.size() && inner[i + 1] == close)
            ++i;
    }
    return out;
}

// The column an argument declares: its first word, for arguments that are not options ("key=value", the
// tokenizer of the older full-text form); a leading "+" marks an auxiliary column of an R*Tree.
template <class C> bool ArgumentColumn(Sv<C> t, std::size_t begin, std::size_t end, AnalysedColumn& column)
{
    // An '=' found by FindOutside anywhere in the argument marks it as an option, so it gives no
    // column.
    if (FindOutside(t, begin, end, '=') != npos)
        return false;
    std::size_t pos = begin;
    Token token;
    if (!NextToken(t, pos, end, token))
        return false;
    if (IsPunct(t, token, '+') && !NextToken(t, pos, end, token))
        return false;
    if (!IsName(token) || IsKeyword(t, token, "tokenize"))
        return false;
    // The name is taken as written, with any quotes it has.
    column.name = Widen(t.substr(token.begin, token.end - token.begin));
    return true;
}

} // namespace

template <class C>
VirtualTableAnalysis<C> AnalyseVirtualTable(Sv<C> t, std::size_t keywordPos, std::size_t keywordLength)
{
    VirtualTableAnalysis<C> a;
    const std::size_t end = t.size();
    std::size_t pos = keywordPos + keywordLength;
    Token token;
    if (!NextToken(t, pos, end, token))
        return a;
    if (IsKeyword(t, token, "IF"))
    {
        for (std::string_view word : {"NOT", "EXISTS"})
            if (!NextToken(t, pos, end, token) || !IsKeyword(t, token, word))
                return a;
        if (!NextToken(t, pos, end, token))
            return a;
    }
    if (!IsName(token))
        return a;
    const std::size_t nameBegin = token.begin;
    if (!NextToken(t, pos, end, token))
        return a;
    if (IsPunct(t, token, '.')) // a schema name before the table's own
    {
        if (!NextToken(t, pos, end, token) || !IsName(token) || !NextToken(t, pos, end, token))
            return a;
    }
    if (!IsKeyword(t, token, "USING"))
        return a;
    a.namePart.assign(t.substr(nameBegin, token.begin - nameBegin));
    Token module;
    if (!NextToken(t, pos, end, module) || !IsName(module))
        return a;
    a.module = Unquoted(t, module);

    // Without an argument list the statement ends at the module name; peek reads ahead without
    // moving pos.
    std::size_t statementEnd = module.end;
    std::size_t peek = pos;
    Token arguments;
    if (NextToken(t, peek, end, arguments) && arguments.kind == TokenKind::Group)
    {
        // An unmatched '(' returns with result still RunsPastText and no statement set.
        const std::size_t close = MatchingParen(t, arguments.begin, end);
        if (close == npos)
            return a;
        statementEnd = close + 1;
        // Each argument runs from just after the previous comma to the next top-level comma, and
        // the last one runs to the closing ')'. With "(a, b)" the ranges are " a" and " b"; after
        // the last one begin passes close and the loop ends. An empty list gives one empty range,
        // which yields no column.
        if (IsBuiltinVirtualTableModule(Utf16ToUtf8(a.module)))
            for (std::size_t begin = arguments.begin + 1; begin <= close;)
            {
                std::size_t comma = FindOutside(t, begin, close, ',');
                if (comma == npos)
                    comma = close;
                AnalysedColumn column;
                if (ArgumentColumn(t, begin, comma, column))
                    a.columns.push_back(std::move(column));
                begin = comma + 1;
            }
    }
    a.statement.assign(t.substr(keywordPos, statementEnd - keywordPos));
    a.fullText.assign(t.substr(keywordPos));
    a.result = AnalysisResult::Done;
    return a;
}

// Explicit instantiations let other files call the template, whose body exists only here.
template VirtualTableAnalysis<char> AnalyseVirtualTable<char>(Sv<char>, std::size_t, std::size_t);
template VirtualTableAnalysis<char16_t> AnalyseVirtualTable<char16_t>(Sv<char16_t>, std::size_t, std::size_t);

} // namespace varnel
