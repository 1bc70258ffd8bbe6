// Deleted records carved into "_deleted" side tables: files made by the library with rows deleted in
// the ways that leave them behind, the deleted rows known beforehand, and recall and precision of
// what the carving returns; the option off changes nothing; hostile free space ends quickly.
#include "engine/v3/RecoverySupport.h"
#include "engine/v3/carve/DeletedRowCarver.h"
#include "reader/Reader.h"
#include "support/HeadlessHost.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sqlite3.h>
#include <sys/wait.h>

using namespace varnel::test;
using Row = std::vector<ColumnValue>;

namespace {

// sqlite3_exec runs every statement in the string, so a deletion of two statements joined by ';'
// works in one call. A failed ASSERT returns from Exec only, and the caller carries on.
void Exec(sqlite3* db, const std::string& sql)
{
    char* error = nullptr;
    ASSERT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error), SQLITE_OK) << (error ? error : "") << sql;
}

// Words are picked by index (seed * 7 + i * 13) % 9. Seed 1 with count 2 picks indices 7 and 20 %
// 9 = 2, giving "tau gamma". The same seed always gives the same text, so each run builds the same
// data.
std::string Words(int seed, int count)
{
    static const char* words[] = {"alpha", "beta", "gamma", "delta", "omicron", "sigma", "kappa", "rho", "tau"};
    std::string text;
    for (int i = 0; i < count; ++i)
        text += std::string(i ? " " : "") + words[(seed * 7 + i * 13) % 9];
    return text;
}

// Table t keeps its row id in an INTEGER PRIMARY KEY column, while u has only the hidden row id.
// qty can be negative: i = 1 gives 37 - 50 = -13. All 3000 inserts run in one transaction.
void FillTables(sqlite3* db)
{
    Exec(db, "CREATE TABLE t(id INTEGER PRIMARY KEY, name TEXT, qty INTEGER, price REAL, note TEXT)");
    Exec(db, "CREATE TABLE u(name TEXT, city TEXT, n INTEGER)");
    Exec(db, "BEGIN");
    for (int i = 1; i <= 1500; ++i)
    {
        // Every tenth note is long enough to need overflow pages.
        const std::string note = i % 10 == 0 ? std::string(5000 + i % 50, static_cast<char>('a' + i % 26)) : Words(i, 2 + i % 6);
        Exec(db, "INSERT INTO t VALUES(" + std::to_string(i) + ",'" + Words(i, 1 + i % 3) + "'," +
                     std::to_string(i * 37 % 100003 - 50) + "," + std::to_string(i) + ".25,'" + note + "')");
        Exec(db, "INSERT INTO u VALUES('" + Words(i + 3, 1 + i % 2) + "','" + Words(i + 5, 2) + "'," +
                     std::to_string(i * 7919) + ")");
    }
    Exec(db, "COMMIT");
}

struct Truth
{
    // Rows are stored without their table, so scoring treats the deleted rows of all tables as one
    // pool.
    std::vector<Row> deleted; // rows of every table gone between the two reads
};

// Each row is keyed by the Describe text of its values. Every row before the deletion takes away
// one equal key left after it, so duplicates are counted. If two equal rows existed and one is
// left, exactly one is added as gone.
void AddGone(const std::vector<Row>& before, const std::vector<Row>& after, std::vector<Row>& gone)
{
    std::multiset<std::string> left;
    for (const Row& r : after)
    {
        std::string key;
        for (const ColumnValue& v : r)
            key += Describe(v) + "|";
        left.insert(key);
    }
    for (const Row& r : before)
    {
        std::string key;
        for (const ColumnValue& v : r)
            key += Describe(v) + "|";
        const auto it = left.find(key);
        if (it != left.end())
            left.erase(it);
        else
            gone.push_back(r);
    }
}

// A carved NULL in the first column stands for an INTEGER PRIMARY KEY only the row id held.
bool SameRow(const Row& carved, const Row& row)
{
    if (carved.size() != row.size())
        return false;
    for (std::size_t i = 0; i < row.size(); ++i)
        if (!(carved[i] == row[i]) && !(i == 0 && carved[i].type == SQLITE_NULL))
            return false;
    return true;
}

// Rows of every "_deleted" table and of lost_and_found_deleted, without the bookkeeping columns.
std::vector<Row> CarvedRows(const std::string& repaired)
{
    std::vector<Row> rows;
    for (const std::string& name : TableNames(repaired))
    {
        // Only names longer than "_deleted" itself and ending in it count, plus the
        // lost_and_found_deleted table.
        const bool lost = name == "lost_and_found_deleted";
        if (!lost && !(name.size() > 8 && name.ends_with("_deleted")))
            continue;
        for (Row& r : ReadTable(repaired, name))
        {
            // The first four columns are bookkeeping. In lost_and_found_deleted, column 3 gives
            // the field count, capped by the columns that actually follow. In a table's own side
            // table, every remaining column is kept.
            const std::size_t fields = lost ? static_cast<std::size_t>(r[3].integer) : r.size() - 4;
            rows.emplace_back(r.begin() + 4, r.begin() + 4 + static_cast<std::ptrdiff_t>(std::min(fields, r.size() - 4)));
        }
    }
    return rows;
}

struct Score
{
    double recall = 0, precision = 0;
    std::size_t carved = 0;
};

Score Measure(const std::vector<Row>& carved, const std::vector<Row>& truth)
{
    std::vector<bool> used(truth.size(), false);
    std::size_t good = 0;
    for (const Row& c : carved)
        for (std::size_t i = 0; i < truth.size(); ++i)
            if (!used[i] && SameRow(c, truth[i]))
            {
                used[i] = true;
                ++good;
                break;
            }
    Score s;
    s.carved = carved.size();
    s.recall = truth.empty() ? 1.0 : double(good) / double(truth.size());
    s.precision = carved.empty() ? 1.0 : double(good) / double(carved.size());
    return s;
}

// The command line quotes the program and each argument in single quotes and discards all input
// and output. The result is the exit code, or -1 when the program did not exit normally.
int RunCli(const std::vector<std::string>& args)
{
    std::string command = std::string("'") + VARNEL_CLI_PATH + "'";
    for (const std::string& a : args)
        command += " '" + a + "'";
    command += " </dev/null >/dev/null 2>&1";
    const int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Each case names its SQL deletion, whether it runs in WAL mode, and the lowest recall and
// precision the carving must reach.
struct DeletionCase
{
    const char* name;
    const char* deletion;
    bool wal;
    double minRecall;
    double minPrecision;
    bool secureThroughout = false; // the file written with secure_delete=ON from the start
};

// A table without row ids whose key columns are not first in its declaration (its records hold them
// first), with long labels on overflow pages; beside it a table whose index entries have as many fields.
void FillWithoutRowid(sqlite3* db)
{
    // Since 10007 is prime and 7919 is not a multiple of it, i * 7919 % 10007 differs for every i
    // from 1 to 1500. n alone therefore keeps the primary key unique. Every 13th label runs past
    // 3000 bytes.
    Exec(db, "CREATE TABLE w(code TEXT NOT NULL, n INTEGER NOT NULL, label TEXT, amount REAL, PRIMARY KEY(n, code)) "
             "WITHOUT ROWID");
    Exec(db, "CREATE TABLE r(a INTEGER, b TEXT, c TEXT)");
    Exec(db, "CREATE INDEX r_abc ON r(a, b, c)");
    Exec(db, "BEGIN");
    for (int i = 1; i <= 1500; ++i)
    {
        const std::string label =
            i % 13 == 0 ? std::string(3000 + i % 40, static_cast<char>('a' + i % 26)) : Words(i, 3 + i % 25);
        Exec(db, "INSERT INTO w VALUES('" + Words(i + 1, 1 + i % 2) + "-" + std::to_string(i % 97) + "'," +
                     std::to_string(i * 7919 % 10007) + ",'" + label + "'," + std::to_string(i) + ".5)");
        Exec(db, "INSERT INTO r VALUES(" + std::to_string(i) + ",'" + Words(i, 2) + "','" + Words(i + 4, 3) + "')");
    }
    Exec(db, "COMMIT");
}

bool HasTable(const std::string& path, const std::string& table)
{
    const std::vector<std::string> names = TableNames(path);
    return std::find(names.begin(), names.end(), table) != names.end();
}

// Makes the file, deletes, and returns the path to recover (a copy with its log for the WAL case).
std::string MakeDeletedFile(const TempDir& dir, const DeletionCase& c, Truth& truth, void (*fill)(sqlite3*) = FillTables,
                            const std::vector<std::string>& tables = {"t", "u"})
{
    const std::string path = dir.File(std::string(c.name) + ".db");
    sqlite3* db = nullptr;
    EXPECT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    // secure_delete is set explicitly in both directions, so whether deleted bytes survive depends
    // only on the case, not on the library's default.
    Exec(db, c.secureThroughout ? "PRAGMA secure_delete=ON" : "PRAGMA secure_delete=OFF");
    if (c.wal)
    {
        Exec(db, "PRAGMA journal_mode=WAL");
        // Automatic checkpoints are turned off, so the deletion's pages stay in the log and are
        // not copied into the main file.
        Exec(db, "PRAGMA wal_autocheckpoint=0");
    }
    fill(db);
    if (c.wal)
        Exec(db, "PRAGMA wal_checkpoint(TRUNCATE)");
    std::vector<std::vector<Row>> before;
    for (const std::string& table : tables)
        before.push_back(ReadTable(path, table));
    Exec(db, c.deletion);
    for (std::size_t i = 0; i < tables.size(); ++i)
        AddGone(before[i], HasTable(path, tables[i]) ? ReadTable(path, tables[i]) : std::vector<Row>(), truth.deleted);
    std::string source = path;
    if (c.wal)
    {
        // Copied while the connection still holds the log: closing would checkpoint it away.
        source = dir.File(std::string(c.name) + "_copy.db");
        std::filesystem::copy_file(path, source);
        std::filesystem::copy_file(path + "-wal", source + "-wal");
    }
    sqlite3_close(db);
    return source;
}

} // namespace

// The reused case sets a low recall floor because rows whose overflow chains were taken again must
// be left out. The secure case requires that nothing at all is carved.
TEST(DeletedRecords, CarvesDeletedRowsWithRecallAndPrecision)
{
    const DeletionCase cases[] = {
        {"scattered", "DELETE FROM t WHERE id % 7 = 3 OR id % 10 = 4; DELETE FROM u WHERE rowid % 9 = 2", false, 0.95, 1.0},
        {"range", "DELETE FROM t WHERE id BETWEEN 400 AND 1100", false, 0.93, 1.0},
        {"dropped", "DROP TABLE u; DELETE FROM t WHERE id % 11 = 0", false, 0.97, 0.98},
        {"wal", "DELETE FROM t WHERE id % 6 = 1; DELETE FROM u WHERE rowid BETWEEN 100 AND 300", true, 0.97, 1.0},
        // The freed overflow pages of the deleted long notes are taken again by new rows: a deleted
        // row whose chain was reused is not returned cut short or mixed with the new bytes.
        {"reused", "DELETE FROM t WHERE id % 10 = 0; INSERT INTO u SELECT name, hex(randomblob(2500)), qty FROM t WHERE id % 20 = 5",
         false, 0.2, 1.0},
        // Nothing of a deleted row is left to carve, and nothing else may be taken for one.
        {"secure", "DELETE FROM t WHERE id % 3 = 0; DELETE FROM u WHERE rowid % 4 = 1", false, 0.0, 1.0, true},
    };
    for (const DeletionCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        TempDir dir;
        Truth truth;
        const std::string source = MakeDeletedFile(dir, c, truth);
        const std::string repaired = dir.File("repaired.db");
        // The run must exit with code 0 and write the side tables into the repaired file.
        ASSERT_EQ(RunCli({"--deleted", "-y", "-q", "--log-dir", dir.Path(), "-o", repaired, source}), 0);
        const Score s = Measure(CarvedRows(repaired), truth.deleted);
        std::printf("%-10s deleted %zu carved %zu recall %.3f precision %.3f\n", c.name, truth.deleted.size(), s.carved,
                    s.recall, s.precision);
        EXPECT_GE(s.recall, c.minRecall);
        // A recall floor of zero marks a case where no bytes of deleted rows survive, so any
        // carved row would be a false one.
        if (c.minRecall == 0.0)
        {
            EXPECT_EQ(s.carved, 0u);
        }
        EXPECT_GE(s.precision, c.minPrecision);
    }
}

TEST(DeletedRecords, CarvesRowsOfTablesWithoutRowid)
{
    const DeletionCase cases[] = {
        {"scattered", "DELETE FROM w WHERE n % 7 = 3", false, 0.43, 1.0},
        {"range", "DELETE FROM w WHERE n BETWEEN 2000 AND 7000; DELETE FROM r WHERE a BETWEEN 200 AND 1200", false, 0.85,
         1.0},
        {"dropped", "DROP TABLE w", false, 0.9, 1.0},
        {"wal", "DELETE FROM w WHERE n % 5 = 1", true, 0.9, 1.0},
        {"secure", "DELETE FROM w WHERE n % 3 = 0; DELETE FROM r WHERE a % 4 = 1", false, 0.0, 1.0, true},
    };
    for (const DeletionCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        TempDir dir;
        Truth truth;
        const std::string source = MakeDeletedFile(dir, c, truth, FillWithoutRowid, {"w", "r"});
        const std::string repaired = dir.File("repaired.db");
        ASSERT_EQ(RunCli({"--deleted", "-y", "-q", "--log-dir", dir.Path(), "-o", repaired, source}), 0);
        const Score s = Measure(CarvedRows(repaired), truth.deleted);
        std::printf("without rowid %-10s deleted %zu carved %zu recall %.3f precision %.3f\n", c.name,
                    truth.deleted.size(), s.carved, s.recall, s.precision);
        EXPECT_GE(s.recall, c.minRecall);
        if (c.minRecall == 0.0)
        {
            EXPECT_EQ(s.carved, 0u);
        }
        EXPECT_GE(s.precision, c.minPrecision);
        // The live rows of w must come back unchanged whenever w still exists and the case does
        // not use a log.
        if (HasTable(source, "w") && !c.wal)
        {
            EXPECT_EQ(ReadTable(repaired, "w"), ReadTable(source, "w"));
        }
    }
}

// A range deleted from a table without row ids frees its leaves; the first becomes the freelist's
// trunk, whose page list overwrites its header. Its cells are still index cells: carved into the
// table's side table without row ids, not read one byte off as rows of a table with them (which gave
// them made-up row ids in lost_and_found_deleted).
TEST(DeletedRecords, FreelistTrunkOfATableWithoutRowidKeepsItsRows)
{
    TempDir dir;
    const std::string path = dir.File("trunk.db");
    std::vector<std::string> statements{"PRAGMA secure_delete=OFF",
                                        "CREATE TABLE w(k TEXT PRIMARY KEY, n INTEGER, label TEXT) WITHOUT ROWID",
                                        "BEGIN"};
    for (int i = 1; i <= 3000; ++i)
        statements.push_back("INSERT INTO w VALUES('k" + std::to_string(100000 + i) + Words(i, 1) + "'," +
                             std::to_string(i * 7919 % 100000 - 50000) + ",'" + Words(i + 2, 1) + " " +
                             std::to_string(i) + "')");
    statements.push_back("COMMIT");
    // Keys are "k" followed by 100001 to 103000 and a word. A key such as 'k101000alpha' sorts
    // after 'k101000', while 'k102000...' sorts after 'k102000'. The range therefore removes
    // numbers 101000 to 101999, which is 1000 rows.
    statements.push_back("DELETE FROM w WHERE k BETWEEN 'k101000' AND 'k102000'");
    MakeSqlite3Database(path, statements, 4096);
    std::string header(100, '\0');
    std::ifstream(path, std::ios::binary).read(header.data(), 100);
    // Header bytes 32 to 35 hold the big-endian page number of the first freelist trunk. It must
    // be nonzero for the test to mean anything.
    const std::uint32_t trunk = (std::uint8_t(header[32]) << 24) | (std::uint8_t(header[33]) << 16) |
                                (std::uint8_t(header[34]) << 8) | std::uint8_t(header[35]);
    ASSERT_NE(trunk, 0u);

    const std::string repaired = dir.File("repaired.db");
    ASSERT_EQ(RunCli({"--deleted", "-y", "-q", "--log-dir", dir.Path(), "-o", repaired, path}), 0);
    EXPECT_FALSE(HasTable(repaired, "lost_and_found_deleted"));
    std::size_t fromTrunk = 0;
    for (const Row& r : ReadTable(repaired, "w_deleted"))
    {
        // Column 3 is the bookkeeping column for the row id, and it must stay NULL for this table.
        EXPECT_EQ(r[3].type, SQLITE_NULL) << "a table without row ids has no row id to carve";
        // Rows whose first bookkeeping column equals the trunk's page number were carved from the
        // trunk page. More than 20 of them must be found.
        if (r[0].integer == trunk)
            ++fromTrunk;
    }
    EXPECT_GT(fromTrunk, 20u);
}

TEST(DeletedRecords, OffByDefaultAndLiveRowsUnchanged)
{
    TempDir dir;
    Truth truth;
    const DeletionCase c{"off", "DELETE FROM t WHERE id % 5 = 0", false, 0, 0};
    const std::string source = MakeDeletedFile(dir, c, truth);
    const std::string plain = dir.File("plain.db"), withDeleted = dir.File("with_deleted.db");
    ASSERT_EQ(RunCli({"-y", "-q", "--log-dir", dir.Path(), "-o", plain, source}), 0);
    ASSERT_EQ(RunCli({"--deleted", "-y", "-q", "--log-dir", dir.Path(), "-o", withDeleted, source}), 0);
    // Without the option, the output has only the two live tables and matches the source. With the
    // option, the same live tables come back plus a non-empty side table for t.
    EXPECT_EQ(TableNames(plain), (std::vector<std::string>{"t", "u"}));
    EXPECT_EQ(CompareDatabases(source, plain), "");
    for (const char* table : {"t", "u"})
        EXPECT_EQ(ReadTable(plain, table), ReadTable(withDeleted, table)) << table;
    EXPECT_GT(ReadTable(withDeleted, "t_deleted").size(), 0u);
}

// Each case damages one leaf of t or the freelist, and the carving must finish within two seconds.
// Only the case at index 1 uses the at and bytes fields; the other indexes compute their own
// patch.
TEST(DeletedRecords, HostileFreeSpaceEndsQuickly)
{
    using namespace varnel::v3;
    struct Patch
    {
        const char* name;
        std::uint32_t at; // offset on the leaf page; 0xFFFFFFFF: fill the free space
        std::string bytes;
    };
    const Patch patches[] = {
        {"freeblock loops to itself", 0, ""},
        {"first freeblock outside the page", 1, BigEndian16(0xFFF0)},
        {"freeblock size beyond the page", 0, ""},
        {"free space of continuation bytes", 0xFFFFFFFF, ""},
        {"freelist trunk loops", 0, ""},
    };
    for (std::size_t k = 0; k < std::size(patches); ++k)
    {
        SCOPED_TRACE(patches[k].name);
        TempDir dir;
        const std::string path = dir.File("h.db");
        std::vector<std::string> statements{"PRAGMA secure_delete=OFF",
                                            "CREATE TABLE t(id INTEGER PRIMARY KEY, name TEXT, n INTEGER)"};
        for (int i = 1; i <= 40; ++i)
            statements.push_back("INSERT INTO t VALUES(" + std::to_string(i) + ",'" + Words(i, 2) + "'," +
                                 std::to_string(i * 3) + ")");
        statements.push_back("CREATE TABLE big(x TEXT)");
        statements.push_back("INSERT INTO big VALUES(zeroblob(5000))");
        statements.push_back("DELETE FROM t WHERE id % 3 = 0");
        statements.push_back("DELETE FROM big");
        MakeSqlite3Database(path, statements, 1024);
        // The test treats t's root page as its leaf. Pages are numbered from 1, hence the minus
        // one before multiplying by the page size.
        const std::uint64_t leaf = (RootPageOf(path, "t") - 1) * 1024ull;
        std::string page(1024, '\0');
        {
            std::ifstream in(path, std::ios::binary);
            in.seekg(static_cast<std::streamoff>(leaf));
            in.read(page.data(), 1024);
        }
        // Bytes 1 and 2 of a b-tree page header give the first freeblock. Deleting every third row
        // must have left one.
        const std::uint32_t first = (std::uint8_t(page[1]) << 8) | std::uint8_t(page[2]);
        ASSERT_NE(first, 0u);
        if (k == 0)
            PatchFile(path, leaf + first, BigEndian16(static_cast<std::uint16_t>(first)));
        else if (k == 1)
            PatchFile(path, leaf + patches[k].at, patches[k].bytes);
        else if (k == 2)
            PatchFile(path, leaf + first + 2, BigEndian16(0xFFFF));
        else if (k == 3)
        {
            // The gap filled runs from the end of the cell pointer array (the 8-byte leaf header
            // plus 2 bytes per cell) up to the start of cell content.
            const std::uint32_t cells = (std::uint8_t(page[3]) << 8) | std::uint8_t(page[4]);
            const std::uint32_t content = (std::uint8_t(page[5]) << 8) | std::uint8_t(page[6]);
            PatchFile(path, leaf + 8 + cells * 2, std::string(content - 8 - cells * 2, '\x81'));
        }
        else
        {
            std::string header(100, '\0');
            std::ifstream(path, std::ios::binary).read(header.data(), 100);
            const std::uint32_t trunk = (std::uint8_t(header[32]) << 24) | (std::uint8_t(header[33]) << 16) |
                                        (std::uint8_t(header[34]) << 8) | std::uint8_t(header[35]);
            ASSERT_NE(trunk, 0u);
            // The trunk's next-trunk field is set to the trunk itself, and its leaf count to the
            // largest 32-bit value.
            PatchFile(path, (trunk - 1) * 1024ull, BigEndian32(trunk) + BigEndian32(0xFFFFFFFF));
        }
        varnel::Reader_Buffer reader;
        ASSERT_TRUE(reader.Open(path));
        // The pages start at byte 0, are 1024 bytes each, and as many whole pages are read as the
        // file holds.
        PageSource pages(reader, 0, 1024, reader.FileSize() / 1024);
        const carve::CarveTable table = CarveTableOf(path, "t", {u"INTEGER", u"TEXT", u"INTEGER"}, true);
        const auto start = std::chrono::steady_clock::now();
        const carve::CarveResult result = carve::DeletedRowCarver(pages, {table}, TextEncoding::Utf8).Run();
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
        // Whatever is carved is a row of the table's shape.
        for (const carve::CarvedRow& row : result.tableRows[0])
            EXPECT_EQ(row.values.size(), 3u);
    }
}

// Deleting ids with id % 4 = 1 removes 375 of t's 1500 rows, and more than 300 of them must be
// carved. The progress reports must never go backward, and the last one must equal a nonzero
// total.
TEST(DeletedRecords, CarvingReportsProgressAndStops)
{
    using namespace varnel::v3;
    TempDir dir;
    Truth truth;
    const std::string path = MakeDeletedFile(dir, {"progress", "DELETE FROM t WHERE id % 4 = 1", false, 0, 0}, truth);
    varnel::Reader_Buffer reader;
    ASSERT_TRUE(reader.Open(path));
    PageSource pages(reader, 0, 4096, reader.FileSize() / 4096);
    const carve::CarveTable table = CarveTableOf(path, "t", {u"INTEGER", u"TEXT", u"INTEGER", u"REAL", u"TEXT"}, true);

    std::vector<std::pair<std::uint64_t, std::uint64_t>> reports;
    carve::DeletedRowCarver whole(pages, {table}, TextEncoding::Utf8);
    whole.SetProgress([&](std::uint64_t done, std::uint64_t total) {
        reports.emplace_back(done, total);
        return true;
    });
    const carve::CarveResult all = whole.Run();
    EXPECT_FALSE(all.stopped);
    ASSERT_FALSE(reports.empty());
    EXPECT_GT(reports.back().second, 0u);
    EXPECT_EQ(reports.back().first, reports.back().second);
    for (std::size_t i = 1; i < reports.size(); ++i)
        EXPECT_LE(reports[i - 1].first, reports[i].first);
    EXPECT_GT(all.tableRows[0].size(), 300u);

    // Stop asked once the carving of pages began: it ends at the next page with what it had.
    carve::DeletedRowCarver stopped(pages, {table}, TextEncoding::Utf8);
    int polls = 0;
    // The callback answers true to the first two polls. After that it answers true only while done
    // is still 0, so the stop comes at the first poll from the third on that follows some
    // progress.
    stopped.SetProgress([&](std::uint64_t done, std::uint64_t) { return ++polls < 3 || done == 0; });
    const carve::CarveResult some = stopped.Run();
    EXPECT_TRUE(some.stopped);
    // A stopped run keeps the rows it already had, and those are fewer than the full run's.
    EXPECT_LT(some.tableRows[0].size(), all.tableRows[0].size());
}
