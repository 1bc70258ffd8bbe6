/*
 * Checks DetectSourceFormat on byte images written to a probe file: a SQLite 3 file found at its
 * start, behind junk or with a blanked header, a SQLite 2 banner at or after the start, and files
 * that are too small or hold no database. Each case checks the format, the header's byte offset
 * and the problem reported.
 */
#include "engine/FormatDetection.h"
#include "support/FileBytes.h"
#include "support/HeadlessHost.h"

#include <gtest/gtest.h>

using namespace varnel;
using namespace varnel::test;

namespace {

// Returns the bytes of a one-row database with 1024-byte pages, used as the base image for the
// cases.
std::string Sqlite3File(const TempDir& dir)
{
    const std::string path = dir.File("plain.db");
    MakeSqlite3Database(path, {"CREATE TABLE t(a INTEGER PRIMARY KEY, b TEXT)", "INSERT INTO t VALUES(1,'x')"}, 1024);
    return ReadFileBytes(path);
}

FormatDetection Detect(const TempDir& dir, const std::string& bytes)
{
    const std::string path = dir.File("probe.bin");
    WriteFileBytes(path, bytes);
    // If no reader can be made, the expectation fails and a default-constructed result is
    // returned.
    const std::unique_ptr<Reader> reader = CreateSourceReader(path);
    EXPECT_TRUE(reader);
    return reader ? DetectSourceFormat(*reader) : FormatDetection{};
}

} // namespace

// The typed result carries the header's own byte offset (no "+ 1"), for both formats.
TEST(FormatDetection, FormatAndHeaderOffset)
{
    TempDir dir;
    const std::string sqlite3 = Sqlite3File(dir);
    std::string headerless = sqlite3;
    // Blanking the first 16 bytes removes the magic text; detection must still find SQLite 3 at
    // offset 0 from the pages.
    headerless.replace(0, 16, std::string(16, '\0'));
    const std::string banner = kSqlite2Banner;
    struct Case
    {
        const char* name;
        std::string bytes;
        SourceFormat format;
        std::uint64_t offset;
        DetectionProblem problem;
    };
    // 511 zero bytes and 1000 zero bytes are both too small; for 4096 bytes with no database the
    // expected offset is 4096 - 1024, the start of the last 1024-byte block.
    const Case cases[] = {
        {"sqlite3 at 0", sqlite3, SourceFormat::Sqlite3, 0, DetectionProblem::None},
        {"sqlite3 behind 300 bytes", std::string(300, 'x') + sqlite3, SourceFormat::Sqlite3, 300, DetectionProblem::None},
        {"sqlite3 pages without a header", headerless, SourceFormat::Sqlite3, 0, DetectionProblem::None},
        {"sqlite2 banner at 0", banner + std::string(2048, '\0'), SourceFormat::Sqlite2, 0, DetectionProblem::None},
        {"sqlite2 banner at 10", std::string(10, 'x') + banner + std::string(2048, '\0'), SourceFormat::Sqlite2, 10,
         DetectionProblem::None},
        {"too small", std::string(511, '\0'), SourceFormat::Unknown, 0, DetectionProblem::TooSmall},
        {"too small for sqlite2", std::string(1000, '\0'), SourceFormat::Unknown, 0, DetectionProblem::TooSmall},
        {"no database", std::string(4096, 'z'), SourceFormat::Unknown, 4096 - 1024, DetectionProblem::NoDatabase},
    };
    for (const Case& c : cases)
    {
        const FormatDetection found = Detect(dir, c.bytes);
        EXPECT_EQ(found.format, c.format) << c.name;
        EXPECT_EQ(found.headerOffset, c.offset) << c.name;
        EXPECT_EQ(found.problem, c.problem) << c.name;
    }
}
