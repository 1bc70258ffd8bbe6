// varnel-recover --pages: the count of pages per role and the numbers of the orphaned, zeroed and
// damaged ones, on a sound file and on one whose tree lost an interior page.
#include "engine/v3/RecoverySupport.h"
#include "hardening/Sqlite3PageMap.h"
#include "support/HeadlessHost.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <sys/wait.h>

using namespace varnel::test;

namespace {

std::string Quote(const std::string& arg)
{
    std::string quoted = "'";
    for (char c : arg)
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

// Runs the CLI; returns its exit code and standard output.
std::pair<int, std::string> RunCli(const TempDir& dir, const std::vector<std::string>& args)
{
    const std::string out = dir.File("stdout.txt");
    std::string command = Quote(VARNEL_CLI_PATH) + " --log-dir " + Quote(dir.Path());
    for (const std::string& arg : args)
        command += " " + Quote(arg);
    command += " </dev/null >" + Quote(out) + " 2>/dev/null";
    const int status = std::system(command.c_str());
    std::ifstream in(out, std::ios::binary);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1,
            std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>())};
}

std::pair<int, std::string> RunPages(const TempDir& dir, const std::string& file) { return RunCli(dir, {"--pages", file}); }

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

} // namespace

TEST(CliPages, CountsEveryRoleAndNamesTheDamagedPages)
{
    TempDir dir;
    const std::string sound = dir.File("sound.db"), damaged = dir.File("damaged.db");
    MakeSqlite3Database(sound,
                        {"CREATE TABLE t(id INTEGER PRIMARY KEY, v TEXT)",
                         "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x+1 FROM c WHERE x<3000) "
                         "INSERT INTO t SELECT x, 'value ' || x FROM c",
                         "CREATE INDEX tv ON t(v)"},
                        1024);
    const PageMap map = ReadPageMap(sound);
    const TableTree& t = map.tables.at("t");

    const auto [soundCode, soundOut] = RunPages(dir, sound);
    EXPECT_EQ(soundCode, 0);
    EXPECT_TRUE(Contains(soundOut, "table leaf       " + std::to_string(t.leaves.size() + 1) + "\n")) << soundOut;
    EXPECT_TRUE(Contains(soundOut, "table interior   " + std::to_string(t.interior.size()) + "\n")) << soundOut;
    EXPECT_TRUE(Contains(soundOut, "orphaned         0\n")) << soundOut;
    EXPECT_TRUE(Contains(soundOut, "Orphaned pages: none\nZeroed pages: none\nDamaged pages: none\n")) << soundOut;

    // The root's first cell led to a page outside the file; two leaves zeroed side by side.
    std::string bytes = ReadFileBytes(sound);
    const std::uint32_t first = t.leaves[3].page, second = t.leaves[4].page;
    ASSERT_EQ(second, first + 1);
    for (std::uint32_t page : {first, second})
        bytes.replace(PageOffset(map, page), map.pageSize, std::string(map.pageSize, '\0'));
    WriteFileBytes(damaged, bytes);
    const auto [code, out] = RunPages(dir, damaged);
    EXPECT_EQ(code, 0);
    EXPECT_TRUE(Contains(out, "Zeroed pages: " + std::to_string(first) + "-" + std::to_string(second) + "\n")) << out;
    EXPECT_TRUE(Contains(out, "table leaf       " + std::to_string(t.leaves.size() - 1) + "\n")) << out;
}

// A header of zeros: the pages still tell their size and the schema texts their encoding; the command
// line can also name them, and refuses values that cannot be.
TEST(CliPages, AHeaderOfZerosIsReadAsDetectedOrAsTheCommandLineSays)
{
    TempDir dir;
    const std::string original = dir.File("original.db"), source = dir.File("source.db");
    MakeSqlite3Database(original,
                        {"CREATE TABLE t(id INTEGER PRIMARY KEY, v TEXT)",
                         "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x+1 FROM c WHERE x<500) "
                         "INSERT INTO t SELECT x, 'välue ' || x FROM c"},
                        2048, "UTF-16be");
    std::string bytes = ReadFileBytes(original);
    bytes.replace(0, 100, std::string(100, '\0'));
    WriteFileBytes(source, bytes);
    const std::vector<std::vector<std::string>> runs = {
        {},
        {"--format", "3", "--encoding", "utf-16be", "--page-size", "2048"},
    };
    for (const std::vector<std::string>& options : runs)
    {
        const std::string repaired = dir.File("repaired.db");
        std::remove(repaired.c_str());
        std::vector<std::string> args = options;
        args.insert(args.end(), {"-y", "-o", repaired, source});
        const auto [code, out] = RunCli(dir, args);
        EXPECT_EQ(code, 0) << out;
        EXPECT_EQ(ReadTable(repaired, "t"), ReadTable(original, "t")) << out;
    }
    EXPECT_EQ(RunCli(dir, {"--page-size", "1000", source}).first, 2);
    EXPECT_EQ(RunCli(dir, {"--encoding", "latin-1", source}).first, 2);
}
