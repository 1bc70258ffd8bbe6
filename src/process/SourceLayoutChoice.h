#pragma once
// How to read a source file when detection cannot say it alone: the version, text encoding and page
// size set over detection (by the command line, or in the file settings dialog when detection failed),
// what the SQLite 3 header and pages tell at the header position, and the page size box as typed.
#include "engine/SourceFormat.h"
#include "reader/Reader.h"

#include <cstdint>
#include <string>

namespace varnel {

// Zero in a field leaves it to detection and inference.
struct LayoutChoice
{
    SourceFormat m_nVersion = SourceFormat::Unknown;
    int m_nEncoding = 0;            // 1 UTF-8, 2 UTF-16le, 3 UTF-16be
    std::uint32_t m_nPageSize = 0;
};

// What the first 100 bytes at a SQLite 3 header position and the pages after them say.
struct Sqlite3HeaderReading
{
    bool m_bRead = false;          // the 100 bytes could be read
    bool m_bHeaderFound = false;   // they start with the header's magic text
    // A header whose page size is not one or not the pages' own, or whose text encoding is unknown.
    bool m_bHeaderDamaged = false;
    // The page size the pages have, else the header's (1 stands for 65536); 0 when neither tells one.
    std::uint32_t m_nPageSize = 0;
    int m_nEncoding = 0;           // the header's encoding byte; 0 without a header
};

// inferPages false skips the search of the pages (already known to hold no SQLite 3 page).
Sqlite3HeaderReading ReadSqlite3Header(Reader& reader, std::uint64_t headerAt, bool inferPages);

bool IsPossiblePageSize(std::uint64_t size);

enum class PageSizeEntry
{
    Automatic, // empty (blanks only): the pages tell it
    Valid,
    Invalid,
};
// Reads the page size box; pageSize is set for Valid only.
PageSizeEntry ParsePageSizeBox(const std::string& text, std::uint32_t& pageSize);

} // namespace varnel
