/*
 * Pure UTF-16 text helpers for column types and names, sharing no state. MapColumnTypeText
 * upper-cases a declared type and rewrites three type words. IsKnownColumnTypeText tests a type,
 * with its blanks removed, against the fifteen words of kKnownTypes. CleanColumnNameText drops the
 * primary-key marker and keeps only ASCII identifier characters; when none are left, it returns
 * the trimmed, unquoted name instead.
 */
#include "engine/ColumnTypes.h"

#include "engine/PrimaryKeyMarker.h"

#include <array>
#include <cwctype>
#include <string_view>

namespace varnel {
namespace {

// The output type vocabulary, in the order the comparison walks it.
constexpr std::array<std::u16string_view, 15> kKnownTypes = {
    u"TEXT",     u"MEMO",       u"BYTE", u"INTEGER",   u"LONG", u"DOUBLE",    u"CURRENCY", u"AUTONUMBER",
    u"DATE",     u"OLEOBJECT",  u"TIME", u"YESNO",     u"HYPERLINK", u"FLOAT", u"BINARY"};

// Each UTF-16 unit is upper-cased on its own through towupper, so the result follows the C locale
// in effect; surrogate units pass through unchanged.
std::u16string ToUpper(std::u16string text)
{
    for (char16_t& c : text)
        if (c < 0xD800 || c > 0xDFFF) // surrogate halves have no case of their own
            c = static_cast<char16_t>(std::towupper(static_cast<wint_t>(c)));
    return text;
}

void ReplaceAll(std::u16string& text, std::u16string_view from, std::u16string_view to)
{
    // The next search starts after the inserted text, so a replacement is never searched again for
    // the pattern.
    for (std::size_t at = text.find(from); at != std::u16string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
}

bool IsIdentifierChar(char16_t c)
{
    return (c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || c == u'_';
}

bool IsWideSpace(char16_t c) { return std::iswspace(static_cast<wint_t>(c)) != 0; }

} // namespace

std::u16string MapColumnTypeText(std::u16string type)
{
    // Replacements are lower case and searches upper case, so a rewritten word is never rewritten
    // again. For example, "nvarchar(50)" becomes "NVARCHAR(50)" and then "varchar(50)", and "blob"
    // becomes "OLE Object".
    std::u16string mapped = ToUpper(std::move(type));
    ReplaceAll(mapped, u"NVARCHAR", u"varchar");
    ReplaceAll(mapped, u"LONGVARCHAR", u"varchar");
    ReplaceAll(mapped, u"BLOB", u"OLE Object");
    return mapped;
}

bool IsKnownColumnTypeText(std::u16string type)
{
    std::u16string squeezed;
    // Only the space character is removed, not tabs. So "ole object" matches OLEOBJECT, while
    // "TEXT(20)" matches nothing because the match must be exact.
    for (char16_t c : ToUpper(std::move(type)))
        if (c != u' ')
            squeezed.push_back(c);
    for (std::u16string_view known : kKnownTypes)
        if (squeezed == known)
            return true;
    return false;
}

std::u16string CleanColumnNameText(std::u16string name)
{
    // The marker is removed before filtering, so its characters never reach the name.
    ReplaceAll(name, kPkMarkerText, u"");
    std::u16string plain;
    for (char16_t c : name)
        if (IsIdentifierChar(c))
            plain.push_back(c);
    // Any ASCII letter, digit or underscore wins over other letters. "`first name`" gives
    // "firstname", and a name mixing other letters with a digit keeps only the digit.
    if (!plain.empty())
        return plain;

    // Nothing ASCII left (a name of other letters): keep it, without the enclosing blanks and quotes.
    std::size_t begin = 0, end = name.size();
    while (begin < end && IsWideSpace(name[begin]))
        ++begin;
    while (end > begin && IsWideSpace(name[end - 1]))
        --end;
    // Backticks are stripped before single quotes, and blanks only outside them. So "' x '" keeps
    // its inner blanks as " x ".
    for (char16_t quote : {u'`', u'\''})
    {
        while (begin < end && name[begin] == quote)
            ++begin;
        while (end > begin && name[end - 1] == quote)
            --end;
    }
    return name.substr(begin, end - begin);
}

} // namespace varnel
