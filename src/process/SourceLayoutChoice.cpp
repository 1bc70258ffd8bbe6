/*
 * Reads what a SQLite 3 header says at a position and checks page sizes. ReadSqlite3Header reads
 * the fixed-size header, matches the magic text ignoring ASCII case, decodes the stored page size,
 * asks the page inference for the size the pages show, and marks the header damaged when its
 * fields leave the format's ranges or disagree with the pages. ParsePageSizeBox checks the typed
 * page size against the same IsPossiblePageSize rule.
 */
#include "process/SourceLayoutChoice.h"

#include "engine/FormatDetection.h"
#include "engine/sql/AsciiCase.h"
#include "engine/v3/BigEndian.h"
#include "engine/v3/LayoutInference.h"
#include "engine/v3/Sqlite3Format.h"

namespace varnel {
namespace {

using namespace sqlite3fmt;

// 65536, the largest page size, has five digits; a longer text is rejected before it is converted.
constexpr std::size_t kLongestPageSizeDigits = 5;

// The header's magic text, ASCII letter case ignored.
bool IsSqlite3Magic(const unsigned char* header)
{
    return BytesEqualIgnoringCase(header, std::string_view(kSqlite3Magic, kMagicLength));
}

} // namespace

bool IsPossiblePageSize(std::uint64_t size)
{
    // A power of two has one bit set, so size & (size - 1) is 0: 4096 & 4095 = 0, while 3000 &
    // 2999 is not.
    return size >= kMinPageSize && size <= kMaxPageSize && (size & (size - 1)) == 0;
}

Sqlite3HeaderReading ReadSqlite3Header(Reader& reader, std::uint64_t headerAt, bool inferPages)
{
    Sqlite3HeaderReading reading;
    unsigned char header[kHeaderSize] = {};
    // An unreadable header leaves every field at its default, m_bRead false.
    if (!reader.ReadAt(headerAt, header, sizeof header))
        return reading;
    reading.m_bRead = true;
    reading.m_bHeaderFound = IsSqlite3Magic(header);
    // Two bytes, big-endian.
    std::uint32_t stored = static_cast<std::uint32_t>(header[kPageSizeField]) << 8 | header[kPageSizeField + 1];
    if (stored == 1)
        stored = kMaxPageSize; // the format stores 65536 as 1
    // A missing header, or a page size the pages do not have: the pages tell their own size.
    const std::uint32_t ofPages =
        inferPages ? v3::PageSizeOfPages(reader, headerAt, reading.m_bHeaderFound ? stored : 0) : 0;
    if (!reading.m_bHeaderFound)
    {
        reading.m_nPageSize = ofPages;
        return reading; // no encoding to read: the scan tells it from the schema texts
    }
    // The pages' own size wins over the stored one.
    reading.m_nPageSize = ofPages != 0 ? ofPages : stored;
    reading.m_nEncoding = header[kTextEncodingLowByte];
    const std::uint32_t encoding = v3::ReadU32(header + kTextEncodingField);
    // When the pages tell no size, ofPages 0 differs from any stored size, so with inferPages the
    // header counts as damaged. The encoding test reads the whole 32-bit field, while m_nEncoding
    // keeps only its low byte.
    reading.m_bHeaderDamaged = !IsPossiblePageSize(stored) || (inferPages && ofPages != stored) || encoding < kTextUtf8 ||
                               encoding > kTextUtf16be;
    return reading;
}

PageSizeEntry ParsePageSizeBox(const std::string& text, std::uint32_t& pageSize)
{
    const std::size_t first = text.find_first_not_of(" \t");
    // Blanks only: pageSize is left as it was.
    if (first == std::string::npos)
        return PageSizeEntry::Automatic;
    // Trims spaces and tabs at both ends: " 4096\t" gives "4096"; an inner blank, as in "40 96",
    // fails the digit test.
    const std::string digits = text.substr(first, text.find_last_not_of(" \t") - first + 1);
    if (digits.size() > kLongestPageSizeDigits || digits.find_first_not_of("0123456789") != std::string::npos)
        return PageSizeEntry::Invalid;
    const std::uint32_t size = static_cast<std::uint32_t>(std::stoul(digits));
    if (!IsPossiblePageSize(size))
        return PageSizeEntry::Invalid;
    pageSize = size;
    return PageSizeEntry::Valid;
}

} // namespace varnel
