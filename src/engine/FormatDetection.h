#pragma once
// Which database format a source file holds and where its header stands: a SQLite 3 header (also
// behind foreign bytes), a SQLite 2.1 banner, or SQLite 3 pages without any header.
#include "engine/SourceFormat.h"
#include "reader/Reader.h"

#include <cstdint>

namespace varnel {

inline constexpr char kSqlite3Magic[] = "SQLite format 3";                                 // 15 bytes compared
inline constexpr char kSqlite2Banner[] = "** This file contains an SQLite 2.1 database **"; // 47 bytes

enum class DetectionProblem
{
    None,
    TooSmall,    // shorter than the smallest database of the formats it could be
    NoDatabase,  // neither header, banner nor SQLite 3 pages
};

struct FormatDetection
{
    SourceFormat format = SourceFormat::Unknown;
    // Byte offset of the SQLite 3 header (0 for pages without a header) or of the SQLite 2.1 banner.
    // With NoDatabase: the offset where the search gave up.
    std::uint64_t headerOffset = 0;
    DetectionProblem problem = DetectionProblem::None;
};

// Reads only through reader, every read bounds-checked; each search covers a bounded range of offsets.
FormatDetection DetectSourceFormat(Reader& reader);

// Offset of the first SQLite 3 header text (ASCII case ignored) that leaves room for a page after it;
// -1 when there is none or the file is too small for one.
std::int64_t FindSqlite3Header(Reader& reader);
// True when the file starts with the SQLite 2.1 banner.
bool StartsWithSqlite2Banner(Reader& reader);

} // namespace varnel
