#include "engine/FormatDetection.h"

#include "engine/sql/AsciiCase.h"
#include "engine/v3/CarvedLayout.h"
#include "engine/v3/LayoutInference.h"
#include "engine/v3/Sqlite3Format.h"

#include <algorithm>
#include <vector>

namespace varnel {
namespace {

constexpr std::size_t kBannerLength = 47;
constexpr std::uint64_t kMinFileSize = 512;
constexpr std::uint64_t kMinSqlite2FileSize = 1024;
constexpr std::uint64_t kSqlite2PageSize = 1024;
constexpr std::uint32_t kSearchChunk = 1 << 20;

// First offset p in [first, last] where pattern (case-insensitive) starts, reading the file in chunks.
// Returns -1 when there is none.
std::int64_t FindPattern(Reader& reader, const char* pattern, std::size_t length, std::uint64_t first,
                         std::uint64_t last)
{
    const std::uint64_t size = reader.FileSize();
    std::vector<unsigned char> buf;
    for (std::uint64_t start = first; start <= last;)
    {
        const std::uint64_t candidates = std::min<std::uint64_t>(kSearchChunk, last - start + 1);
        const std::uint64_t want = std::min<std::uint64_t>(candidates + length - 1, size - start);
        buf.resize(want);
        if (want < length || !reader.ReadAt(start, buf.data(), static_cast<std::uint32_t>(want)))
            return -1;
        for (std::uint64_t i = 0; i < candidates && i + length <= want; ++i)
            if (BytesEqualIgnoringCase(buf.data() + i, std::string_view(pattern, length)))
                return static_cast<std::int64_t>(start + i);
        start += candidates;
    }
    return -1;
}

} // namespace

std::int64_t FindSqlite3Header(Reader& reader)
{
    // A SQLite 3 header may start anywhere up to kMinFileSize + 1 bytes before the end.
    const std::uint64_t size = reader.FileSize();
    if (size < kMinFileSize)
        return -1;
    const std::uint64_t last = size > kMinFileSize ? size - (kMinFileSize + 1) : 0;
    return FindPattern(reader, kSqlite3Magic, sqlite3fmt::kMagicLength, 0, last);
}

bool StartsWithSqlite2Banner(Reader& reader)
{
    unsigned char banner[kBannerLength];
    return reader.ReadAt(0, banner, kBannerLength) && BytesEqualIgnoringCase(banner, std::string_view(kSqlite2Banner, kBannerLength));
}

FormatDetection DetectSourceFormat(Reader& reader)
{
    const std::uint64_t size = reader.FileSize();
    if (size < kMinFileSize)
        return {SourceFormat::Unknown, 0, DetectionProblem::TooSmall};
    if (const std::int64_t at3 = FindSqlite3Header(reader); at3 >= 0)
        return {SourceFormat::Sqlite3, static_cast<std::uint64_t>(at3), DetectionProblem::None};
    if (size < kMinSqlite2FileSize)
        return {SourceFormat::Unknown, 0, DetectionProblem::TooSmall};
    if (StartsWithSqlite2Banner(reader))
        return {SourceFormat::Sqlite2, 0, DetectionProblem::None};
    // The banner may stand behind foreign bytes, but not within the last page of the file.
    const std::int64_t at2 = size > kSqlite2PageSize
                                 ? FindPattern(reader, kSqlite2Banner, kBannerLength, 0, size - kSqlite2PageSize - 1)
                                 : -1;
    if (at2 >= 0)
        return {SourceFormat::Sqlite2, static_cast<std::uint64_t>(at2), DetectionProblem::None};
    // No header at all: the pages themselves may still be those of a SQLite 3 database, page 1 perhaps
    // behind foreign bytes.
    const v3::PagesStart start = v3::FindPagesStart(reader);
    const std::uint64_t firstPage = start.found ? start.offset : 0;
    const v3::InferredLayout layout = v3::InferSqlite3Layout(reader, firstPage);
    if (layout.found)
        return {SourceFormat::Sqlite3, v3::StartThePointersBearOut(reader, layout.pageSize, firstPage),
                DetectionProblem::None};
    return {SourceFormat::Unknown, size - kSqlite2PageSize, DetectionProblem::NoDatabase};
}

} // namespace varnel
