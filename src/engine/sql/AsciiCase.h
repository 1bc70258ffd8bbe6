#pragma once
// ASCII letter case, the only case under which keywords, names, module names and the files' banners
// are compared: bytes and UTF-16 units beyond ASCII compare as they are, whatever the locale.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace varnel {

// A byte or UTF-16 code unit as a number (bytes unsigned).
template <class C> constexpr std::uint32_t CodeUnit(C c)
{
    if constexpr (sizeof(C) == 1)
        return static_cast<unsigned char>(c);
    else
        return static_cast<std::uint32_t>(c);
}

constexpr std::uint32_t AsciiUpper(std::uint32_t u) { return (u >= 'a' && u <= 'z') ? u - ('a' - 'A') : u; }

// True when the text at pos equals pattern over the pattern's length, ignoring ASCII letter case.
template <class C> constexpr bool EqualsAt(std::basic_string_view<C> t, std::size_t pos, std::string_view pattern)
{
    if (pos > t.size() || pattern.size() > t.size() - pos)
        return false;
    for (std::size_t i = 0; i < pattern.size(); ++i)
        if (AsciiUpper(CodeUnit(t[pos + i])) != AsciiUpper(CodeUnit(pattern[i])))
            return false;
    return true;
}

template <class C> constexpr bool EqualsIgnoreCase(std::basic_string_view<C> t, std::string_view word)
{
    return t.size() == word.size() && EqualsAt(t, 0, word);
}
constexpr bool EqualsIgnoreCase(std::string_view a, std::string_view b) { return EqualsIgnoreCase<char>(a, b); }

// Two texts of the same kind, equal but for ASCII letter case.
template <class C> constexpr bool SameIgnoringCase(std::basic_string_view<C> a, std::basic_string_view<C> b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (AsciiUpper(CodeUnit(a[i])) != AsciiUpper(CodeUnit(b[i])))
            return false;
    return true;
}

template <class C> constexpr bool StartsWithIgnoreCase(std::basic_string_view<C> t, std::string_view prefix)
{
    return EqualsAt(t, 0, prefix);
}
constexpr bool StartsWithIgnoreCase(std::string_view t, std::string_view prefix) { return EqualsAt<char>(t, 0, prefix); }

// The first text.size() bytes at bytes equal text but for ASCII letter case (the caller holds that many).
inline bool BytesEqualIgnoringCase(const unsigned char* bytes, std::string_view text)
{
    return EqualsIgnoreCase(std::string_view(reinterpret_cast<const char*>(bytes), text.size()), text);
}

// First position at or after from where word stands, ignoring ASCII letter case; npos when none does.
template <class C>
constexpr std::size_t FindIgnoringCase(std::basic_string_view<C> t, std::string_view word, std::size_t from = 0)
{
    for (std::size_t at = from; at < t.size() && word.size() <= t.size() - at; ++at)
        if (EqualsAt(t, at, word))
            return at;
    return std::basic_string_view<C>::npos;
}

// The text with its ASCII letters in lower case: the key under which names that differ only in case meet.
inline std::string AsciiLowered(std::string_view text)
{
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return out;
}

} // namespace varnel
