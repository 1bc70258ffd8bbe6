#pragma once
// A small forward reader of SQL statement text, on bytes (UTF-8) or on UTF-16 code units alike: white
// space, comments, quoted names and strings, parenthesised groups and words. Every position it returns
// lies inside the text; an unterminated quote, comment or group runs to the end. Both engines read
// their schema statements with it, each under its own TokenRules.
#include "engine/sql/AsciiCase.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace varnel::sqltext {

inline constexpr std::size_t npos = static_cast<std::size_t>(-1);

template <class C> constexpr std::uint32_t Unit(C c) { return CodeUnit(c); }

// How the text is cut into tokens.
struct TokenRules
{
    bool comments = true;         // "--" and "/* */" count as white space
    bool groups = true;           // "(" reads the whole parenthesised group as one token
    bool numbers = true;          // a digit (or "." before one) starts a number
    bool backspaceIsSpace = true; // the control character 8 counts as white space
};

// The SQLite 3 statement analysis.
inline constexpr TokenRules kSqlite3Tokens{};
// The SQLite 2.1 statement analysis reads the text byte by byte as its schema lists were always read:
// no comments, every parenthesis a token of its own, digits inside words, white space 9 to 13 and blank.
inline constexpr TokenRules kSqlite2Tokens{false, false, false, false};

// White space of the statement analysis: blank and the control characters 8 (under the SQLite 3
// rules) or 9 to 13.
template <class C> constexpr bool IsSpace(C c, const TokenRules& rules = kSqlite3Tokens)
{
    const std::uint32_t u = Unit(c);
    return u == 32 || (u >= 9 && u <= 13) || (u == 8 && rules.backspaceIsSpace);
}

// Characters that continue a bare word (non-ASCII units count as letters).
template <class C> constexpr bool IsWordChar(C c)
{
    const std::uint32_t u = Unit(c);
    return (u >= '0' && u <= '9') || (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || u == '_' || u == '$' ||
           u >= 0x80;
}

// Position after the comment starting at pos, or pos when none starts there.
template <class C> std::size_t SkipComment(std::basic_string_view<C> t, std::size_t pos, std::size_t end)
{
    if (pos + 1 < end && Unit(t[pos]) == '-' && Unit(t[pos + 1]) == '-')
    {
        pos += 2;
        while (pos < end && Unit(t[pos]) != '\n')
            ++pos;
        return pos;
    }
    if (pos + 1 < end && Unit(t[pos]) == '/' && Unit(t[pos + 1]) == '*')
    {
        for (pos += 2; pos < end; ++pos)
            if (Unit(t[pos]) == '*' && pos + 1 < end && Unit(t[pos + 1]) == '/')
                return pos + 2;
        return end;
    }
    return pos;
}

template <class C>
std::size_t SkipSpace(std::basic_string_view<C> t, std::size_t pos, std::size_t end,
                      const TokenRules& rules = kSqlite3Tokens)
{
    while (pos < end)
    {
        if (IsSpace(t[pos], rules))
            ++pos;
        else if (const std::size_t after = rules.comments ? SkipComment(t, pos, end) : pos; after != pos)
            pos = after;
        else
            break;
    }
    return pos;
}

constexpr bool IsQuote(std::uint32_t u) { return u == '\'' || u == '"' || u == '`' || u == '['; }

// The unit that closes a quote opened by open; 0 when open opens none.
constexpr std::uint32_t ClosingQuote(std::uint32_t open) { return !IsQuote(open) ? 0 : open == '[' ? ']' : open; }

// Position after the quoted text opening at pos (' " ` or [); a doubled quote stays inside.
template <class C> std::size_t SkipQuoted(std::basic_string_view<C> t, std::size_t pos, std::size_t end)
{
    const std::uint32_t close = ClosingQuote(Unit(t[pos]));
    for (++pos; pos < end; ++pos)
        if (Unit(t[pos]) == close)
        {
            if (close != ']' && pos + 1 < end && Unit(t[pos + 1]) == close)
                ++pos; // doubled quote
            else
                return pos + 1;
        }
    return end;
}

// Position of the ")" that closes the "(" at open, outside quotes and comments; npos when none does.
template <class C> std::size_t MatchingParen(std::basic_string_view<C> t, std::size_t open, std::size_t end)
{
    int depth = 0;
    for (std::size_t pos = open; pos < end;)
    {
        const std::uint32_t u = Unit(t[pos]);
        if (IsQuote(u))
        {
            pos = SkipQuoted(t, pos, end);
            continue;
        }
        if (const std::size_t after = SkipComment(t, pos, end); after != pos)
        {
            pos = after;
            continue;
        }
        if (u == '(')
            ++depth;
        else if (u == ')' && --depth == 0)
            return pos;
        ++pos;
    }
    return npos;
}

// First position from pos where the unit ch stands outside quotes, comments and (unless ch is "(")
// parenthesised groups; npos when there is none before end.
template <class C>
std::size_t FindOutside(std::basic_string_view<C> t, std::size_t pos, std::size_t end, char ch)
{
    while (pos < end)
    {
        const std::uint32_t u = Unit(t[pos]);
        if (u == static_cast<unsigned char>(ch))
            return pos;
        if (IsQuote(u))
            pos = SkipQuoted(t, pos, end);
        else if (const std::size_t after = SkipComment(t, pos, end); after != pos)
            pos = after;
        else if (u == '(')
        {
            const std::size_t close = MatchingParen(t, pos, end);
            if (close == npos)
                return npos;
            pos = close + 1;
        }
        else
            ++pos;
    }
    return npos;
}

enum class TokenKind { Word, Number, Quoted, String, Group, Punct };

struct Token
{
    std::size_t begin = 0;
    std::size_t end = 0;
    TokenKind kind = TokenKind::Punct;
};

// Reads the token after any white space and comments from pos; false at the end. pos moves past it.
template <class C>
bool NextToken(std::basic_string_view<C> t, std::size_t& pos, std::size_t end, Token& token,
               const TokenRules& rules = kSqlite3Tokens)
{
    pos = SkipSpace(t, pos, end, rules);
    if (pos >= end)
        return false;
    token.begin = pos;
    const std::uint32_t u = Unit(t[pos]);
    const bool digitNext = pos + 1 < end && Unit(t[pos + 1]) >= '0' && Unit(t[pos + 1]) <= '9';
    if (rules.numbers && ((u >= '0' && u <= '9') || (u == '.' && digitNext)))
    {
        token.kind = TokenKind::Number;
        for (++pos; pos < end; ++pos)
        {
            const std::uint32_t c = Unit(t[pos]);
            const bool exponentSign = (c == '+' || c == '-') && AsciiUpper(Unit(t[pos - 1])) == 'E';
            if (!IsWordChar(t[pos]) && c != '.' && !exponentSign)
                break;
        }
    }
    else if (IsWordChar(t[pos]))
    {
        token.kind = TokenKind::Word;
        while (pos < end && IsWordChar(t[pos]))
            ++pos;
    }
    else if (IsQuote(u))
    {
        token.kind = u == '\'' ? TokenKind::String : TokenKind::Quoted;
        pos = SkipQuoted(t, pos, end);
    }
    else if (u == '(' && rules.groups)
    {
        token.kind = TokenKind::Group;
        const std::size_t close = MatchingParen(t, pos, end);
        pos = close == npos ? end : close + 1;
    }
    else
    {
        token.kind = TokenKind::Punct;
        ++pos;
    }
    token.end = pos;
    return true;
}

// True when token is the bare word keyword (ASCII letters, case ignored).
template <class C> bool IsKeyword(std::basic_string_view<C> t, const Token& token, std::string_view keyword)
{
    return token.kind == TokenKind::Word && token.end - token.begin == keyword.size() &&
           EqualsAt(t, token.begin, keyword);
}

template <class C> bool IsPunct(std::basic_string_view<C> t, const Token& token, char ch)
{
    return token.kind == TokenKind::Punct && Unit(t[token.begin]) == static_cast<unsigned char>(ch);
}

} // namespace varnel::sqltext
