#include "engine/v3/DatabaseHeader.h"

#include "engine/sql/AsciiCase.h"

#include <string_view>

namespace varnel {

using namespace sqlite3fmt;

bool HeaderMagicMatches(const std::uint8_t* header)
{
    return BytesEqualIgnoringCase(header, std::string_view(kMagic, kMagicLength));
}

bool ReadDatabaseHeader(Reader& reader, std::uint64_t base, DatabaseHeaderFields& fields)
{
    std::uint8_t header[kHeaderSize];
    if (!reader.ReadAt(base, header, sizeof header))
        return false;
    fields.magicMatches = HeaderMagicMatches(header);
    fields.textEncoding = header[kTextEncodingLowByte];
    fields.reservedBytes = header[kReservedBytesField];
    return true;
}

GeometryResult MakePageGeometry(std::uint64_t base, std::uint64_t pageSize, std::uint64_t fileSize,
                                v3::PageGeometry& geometry, std::uint64_t& tailBytes)
{
    tailBytes = 0;
    if (!v3::IsPageSizeAllowed(pageSize) || base >= fileSize)
        return GeometryResult::PageSizeInvalid;
    const std::uint64_t bytes = fileSize - base;
    if (bytes / pageSize == 0)
        return GeometryResult::PageSizeInvalid;
    geometry.baseOffset = base;
    geometry.pageSize = static_cast<std::uint32_t>(pageSize);
    geometry.usableSize = geometry.pageSize;
    geometry.pageCount = bytes / pageSize;
    tailBytes = bytes % pageSize;
    return GeometryResult::Ok;
}

bool ApplyReservedBytes(v3::PageGeometry& geometry, std::uint8_t reservedBytes)
{
    if (geometry.pageSize < reservedBytes || geometry.pageSize - reservedBytes < kMinUsableSize)
    {
        geometry.usableSize = geometry.pageSize;
        return false;
    }
    geometry.usableSize = geometry.pageSize - reservedBytes;
    return true;
}

int ChooseTextEncoding(std::uint8_t headerValue, bool forceUtf8, bool forceUtf16)
{
    if (forceUtf16)
        return headerValue == kTextUtf16be ? kTextUtf16be : kTextUtf16le;
    if (forceUtf8)
        return kTextUtf8;
    if (headerValue == kTextUtf8 || headerValue == kTextUtf16le || headerValue == kTextUtf16be)
        return headerValue;
    return 0;
}

int GuessTextEncoding(const std::uint8_t* bytes, std::size_t size)
{
    using namespace std::string_view_literals;
    const std::string_view page(reinterpret_cast<const char*>(bytes), size);
    if (page.find("C\0R\0E\0A\0T\0E\0"sv) == std::string_view::npos)
        return kTextUtf8;
    // A schema row's body starts with its type text right after the record header, whose last byte
    // (the SQL text's serial type) is not 0 when the row has SQL text. In little-endian order that byte
    // stands just before the type's first letter; in big-endian order the letter's own high byte 0 does.
    // Only the little-endian sign is certain: the same words inside texts ("CREATE TABLE table_x") and
    // the rows of automatic indexes (no SQL text) show a 0 before the letter in either order.
    for (std::string_view type : {"t\0a\0b\0l\0e\0"sv, "i\0n\0d\0e\0x\0"sv, "v\0i\0e\0w\0"sv,
                                  "t\0r\0i\0g\0g\0e\0r\0"sv})
        for (std::size_t at = page.find(type, 1); at != std::string_view::npos; at = page.find(type, at + 1))
            if (page[at - 1] != '\0')
                return kTextUtf16le;
    return kTextUtf16be;
}

} // namespace varnel
