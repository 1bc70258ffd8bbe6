#pragma once
// The database header of a SQLite 3 file and the page geometry that follows from it.
#include "engine/v3/PageSource.h"
#include "reader/Reader.h"

#include <cstddef>
#include <cstdint>

namespace varnel {

struct DatabaseHeaderFields
{
    bool magicMatches = false;     // "SQLite format 3", ASCII letter case ignored
    std::uint8_t textEncoding = 0; // 1 UTF-8, 2 UTF-16le, 3 UTF-16be as stored
    std::uint8_t reservedBytes = 0;
};

// Whether the first bytes of header are the magic text (letter case ignored). A header without it is
// not believed at all: its other fields are as damaged as its first bytes.
bool HeaderMagicMatches(const std::uint8_t* header);

// Reads the 100-byte header at base; false when it does not lie inside the file.
bool ReadDatabaseHeader(Reader& reader, std::uint64_t base, DatabaseHeaderFields& fields);

enum class GeometryResult { Ok, PageSizeInvalid };

// Geometry of the database at base for the page size the host detected: the page size must be a
// multiple of 512 from 512 to 65536 and at least one whole page must follow base. A partial last page
// (a truncated file) is left out of the page count; tailBytes says how long it is.
GeometryResult MakePageGeometry(std::uint64_t base, std::uint64_t pageSize, std::uint64_t fileSize,
                                v3::PageGeometry& geometry, std::uint64_t& tailBytes);

// Usable bytes per page once the header's reserved bytes are known; a reserve that would leave less
// than the format's minimum is taken as damage and ignored (reported through the return value false).
bool ApplyReservedBytes(v3::PageGeometry& geometry, std::uint8_t reservedBytes);

// Text encoding the scan reads with: the header's value, overridden by the settings (UTF-16 wins and
// keeps the header's byte order). 0 when the header names no known encoding and no setting is made.
int ChooseTextEncoding(std::uint8_t headerValue, bool forceUtf8, bool forceUtf16);

// For a header whose encoding value is damaged: which form of the word CREATE the schema pages
// hold (UTF-16le, UTF-16be or else UTF-8).
int GuessTextEncoding(const std::uint8_t* bytes, std::size_t size);

} // namespace varnel
