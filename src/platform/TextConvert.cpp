/*
 * Converts text between UTF-8, UTF-16 strings and raw UTF-16 bytes, and formats integers as UTF-16
 * digits. Malformed input never fails: each bad UTF-8 byte and each unpaired surrogate becomes
 * U+FFFD. Both UTF-16 readers share AppendUnitsAsUtf8 through a unit accessor, and UnitAt builds
 * units from bytes in either byte order.
 */
#include "platform/TextConvert.h"

#include <charconv>

namespace varnel {

std::u16string Utf8ToUtf16(std::string_view s)
{
    std::u16string out;
    // One unit per byte is the most the output can need, since no UTF-8 sequence yields more
    // UTF-16 units than it has bytes.
    out.reserve(s.size());
    size_t i = 0;
    const size_t n = s.size();
    while (i < n)
    {
        // Runs of ASCII (most text) are widened in one go.
        std::size_t ascii = i;
        while (ascii < n && static_cast<unsigned char>(s[ascii]) < 0x80)
            ++ascii;
        if (ascii > i)
        {
            const std::size_t at = out.size();
            out.resize(at + (ascii - i));
            for (char16_t* to = out.data() + at; i < ascii; ++i)
                *to++ = static_cast<char16_t>(s[i]);
            continue;
        }
        const unsigned char c = static_cast<unsigned char>(s[i]);
        char32_t cp = 0xFFFD;
        size_t len = 1;
        if (c < 0x80)
            cp = c;
        else if ((c & 0xE0) == 0xC0)
            len = 2, cp = c & 0x1F;
        else if ((c & 0xF0) == 0xE0)
            len = 3, cp = c & 0x0F;
        else if ((c & 0xF8) == 0xF0)
            len = 4, cp = c & 0x07;
        else
            len = 0; // stray continuation or invalid lead byte
        // A sequence cut short by the end of the text also fails here.
        bool ok = len > 0 && i + len <= n;
        for (size_t k = 1; ok && k < len; ++k)
        {
            const unsigned char cc = static_cast<unsigned char>(s[i + k]);
            if ((cc & 0xC0) != 0x80)
                ok = false;
            else
                cp = (cp << 6) | (cc & 0x3F);
        }
        // kMin[len] is the smallest code point that needs len bytes; example: C0 80 decodes to 0,
        // below kMin[2] = 0x80, so it is rejected.
        if (ok && len > 1)
        {
            // Reject overlong forms and surrogates.
            static constexpr char32_t kMin[5] = {0, 0, 0x80, 0x800, 0x10000};
            if (cp < kMin[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
                ok = false;
        }
        if (!ok)
        {
            // Only the lead byte is consumed, so decoding resumes at the next byte and a valid
            // character after it is kept.
            out.push_back(u'\uFFFD');
            i += 1;
            continue;
        }
        if (cp >= 0x10000)
        {
            // Example: U+1F600 leaves 0xF600, which gives the units 0xD800 + 0x3D = 0xD83D and
            // 0xDC00 + 0x200 = 0xDE00.
            cp -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
        }
        else
            out.push_back(static_cast<char16_t>(cp));
        i += len;
    }
    return out;
}

void AppendUtf8(char32_t cp, std::string& out)
{
    if (cp < 0x80)
        out.push_back(static_cast<char>(cp));
    else if (cp < 0x800)
    {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
    else if (cp < 0x10000)
    {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
    else
    {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

namespace {

// The one UTF-16 decoder: units(i) gives the i-th of count code units.
template <class Units> void AppendUnitsAsUtf8(Units units, std::size_t count, std::string& out)
{
    out.reserve(out.size() + count);
    for (std::size_t i = 0; i < count; ++i)
    {
        char32_t cp = units(i);
        // A high surrogate combines only with a low one directly after it; any other surrogate
        // becomes U+FFFD.
        if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < count && units(i + 1) >= 0xDC00 && units(i + 1) <= 0xDFFF)
        {
            cp = 0x10000 + ((cp - 0xD800) << 10) + (units(i + 1) - 0xDC00);
            ++i;
        }
        else if (cp >= 0xD800 && cp <= 0xDFFF)
            cp = 0xFFFD;
        AppendUtf8(cp, out);
    }
}

char16_t UnitAt(const unsigned char* bytes, std::size_t i, bool bigEndian)
{
    const unsigned char a = bytes[2 * i], b = bytes[2 * i + 1];
    return static_cast<char16_t>(bigEndian ? (a << 8) | b : (b << 8) | a);
}

} // namespace

std::string Utf16ToUtf8(std::u16string_view s)
{
    std::string out;
    AppendUnitsAsUtf8([s](std::size_t i) -> char32_t { return s[i]; }, s.size(), out);
    return out;
}

void AppendUtf16AsUtf8(const unsigned char* bytes, std::size_t size, bool bigEndian, std::string& out)
{
    // Passes size / 2 units, so an odd trailing byte is ignored.
    AppendUnitsAsUtf8([=](std::size_t i) -> char32_t { return UnitAt(bytes, i, bigEndian); }, size / 2, out);
}

std::u16string DecodeUtf16Units(std::string_view bytes, bool bigEndian)
{
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
    // Here too an odd trailing byte is dropped.
    std::u16string units(bytes.size() / 2, u'\0');
    for (std::size_t i = 0; i < units.size(); ++i)
        units[i] = UnitAt(data, i, bigEndian);
    return units;
}

std::u16string ToU16(long long value)
{
    // 24 bytes hold any long long, whose longest text is 20 characters with its sign.
    char digits[24];
    const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    return std::u16string(digits, end);
}

std::u16string ToU16(unsigned long long value)
{
    // The digits are ASCII, so widening each char gives the UTF-16 text.
    const std::string s = std::to_string(value);
    return std::u16string(s.begin(), s.end());
}

} // namespace varnel
