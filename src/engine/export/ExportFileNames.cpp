/*
 * Turns untrusted table names into distinct file names. SafeFileStem replaces unsafe bytes and
 * bounds the length, and Take appends the extension and numbers each clash against the names
 * already handed out.
 */
#include "engine/export/ExportFileNames.h"

namespace varnel {

namespace {

bool IsUtf8Continuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

std::string LowerAscii(std::string text)
{
    for (char& c : text)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return text;
}

} // namespace

std::string SafeFileStem(std::string_view name)
{
    std::string stem;
    stem.reserve(name.size());
    // leading stays true only while every byte so far is a dot, so "..a" becomes "__a" but "a.b"
    // keeps its dot.
    bool leading = true;
    for (char c : name)
    {
        const auto byte = static_cast<unsigned char>(c);
        const bool unsafe = c == '/' || c == '\\' || byte < 0x20 || byte == 0x7F || (leading && c == '.');
        leading = leading && c == '.';
        stem += unsafe ? '_' : c;
    }
    if (stem.size() > kMaxFileStemBytes)
    {
        std::size_t cut = kMaxFileStemBytes;
        // stem[cut] is the first byte dropped; backing up past continuation bytes keeps the cut
        // out of the middle of a multibyte character.
        while (cut > 0 && IsUtf8Continuation(stem[cut]))
            --cut;
        stem.resize(cut);
    }
    return stem.empty() ? "_" : stem;
}

std::string ExportFileNames::Take(std::string_view name)
{
    const std::string stem = SafeFileStem(name);
    std::string file = stem + m_strExtension;
    // Names are compared in lower case: with "t.csv" taken, "T" yields "T_2.csv", then "T_3.csv".
    for (unsigned n = 2; !m_setTaken.insert(LowerAscii(file)).second; ++n)
        file = stem + "_" + std::to_string(n) + m_strExtension;
    return file;
}

} // namespace varnel
