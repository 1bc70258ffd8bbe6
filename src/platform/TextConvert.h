#pragma once
// The one place where text changes encoding. The core keeps UTF-16 (std::u16string) where the user
// sees text and bytes (std::string) for narrow texts of a UTF-8 database.
#include <cstddef>
#include <string>
#include <string_view>

namespace varnel {

// UTF-8 bytes to UTF-16; invalid sequences become U+FFFD, never an exception.
std::u16string Utf8ToUtf16(std::string_view utf8);
// UTF-16 to UTF-8; unpaired surrogates become U+FFFD.
std::string Utf16ToUtf8(std::u16string_view utf16);
// Appends one code point (U+0000..U+10FFFF) as UTF-8.
void AppendUtf8(char32_t codePoint, std::string& out);
// UTF-16 stored as bytes (either order) to UTF-8, appended to out; unpaired surrogates become U+FFFD and
// an odd trailing byte is dropped.
void AppendUtf16AsUtf8(const unsigned char* bytes, std::size_t size, bool bigEndian, std::string& out);
// UTF-16 code units from bytes in the given byte order, as they stand; an odd last byte is dropped.
std::u16string DecodeUtf16Units(std::string_view bytes, bool bigEndian);
// ASCII/UTF-8 literal helper for fixed texts of the program.
inline std::u16string U16(std::string_view ascii) { return Utf8ToUtf16(ascii); }
// Decimal printing into UTF-16.
std::u16string ToU16(long long value);
std::u16string ToU16(unsigned long long value);
inline std::u16string ToU16(int value) { return ToU16(static_cast<long long>(value)); }
inline std::u16string ToU16(unsigned value) { return ToU16(static_cast<unsigned long long>(value)); }
inline std::u16string ToU16(long value) { return ToU16(static_cast<long long>(value)); }
inline std::u16string ToU16(unsigned long value) { return ToU16(static_cast<unsigned long long>(value)); }

} // namespace varnel
