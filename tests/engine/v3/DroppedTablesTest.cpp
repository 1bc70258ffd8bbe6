// Rows of dropped tables: the table's sqlite_master record survives in a schema page's free space, and
// with --deleted its carved rows go into "<dropped>_deleted" under its own column names, never into a
// live table's side table and without the dropped table coming back; recall and precision against the
// rows known before the DROP.
#include "engine/v3/RecoverySupport.h"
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

int RunCli(const std::vector<std::string>& args)
{
    std::string command = std::string("'") + VARNEL_CLI_PATH + "'";
    for (const std::string& a : args)
        command += " '" + a + "'";
    command += " </dev/null >/dev/null 2>&1";
    const int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::vector<std::string> ColumnNames(const std::string& path, const std::string& table)
{
    sqlite3* db = nullptr;
    sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt* stmt = nullptr;
    std::vector<std::string> names;
    if (sqlite3_prepare_v2(db, ("SELECT name FROM pragma_table_info('" + table + "')").c_str(), -1, &stmt, nullptr) ==
        SQLITE_OK)
        while (sqlite3_step(stmt) == SQLITE_ROW)
            names.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0)));
    sqlite3_finalize(stmt);
    sqlite3_close(db);
    return names;
}

// Side-table rows without their four bookkeeping columns.
std::vector<Row> Values(const std::string& path, const std::string& table)
{
    std::vector<Row> rows;
    for (Row& r : ReadTable(path, table))
        rows.emplace_back(r.begin() + 4, r.end());
    return rows;
}

// A carved NULL in the row id alias (column 0) stands for a value only the lost row id held.
bool SameRow(const Row& carved, const Row& row)
{
    if (carved.size() < row.size())
        return false;
    for (std::size_t i = 0; i < row.size(); ++i)
        if (!(carved[i] == row[i]) && !(i == 0 && carved[i].type == SQLITE_NULL))
            return false;
    return true;
}

std::size_t Matches(const std::vector<Row>& carved, const std::vector<Row>& truth)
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
    return good;
}

bool HasTable(const std::string& path, const std::string& table)
{
    const std::vector<std::string> names = TableNames(path);
    return std::find(names.begin(), names.end(), table) != names.end();
}

} // namespace

TEST(DroppedTables, CarvedRowsGoToTheDroppedTablesSideTable)
{
    // Where the dropped table's pages end up: on the freelist; reached by nothing (the header lost the
    // freelist); or dropped in a write-ahead log whose older page 1 still lists the table.
    enum class After { Freelist, FreelistLost, Log };
    struct Case
    {
        const char* name;
        const char* create;   // the table to drop, named d
        const char* fill;     // its rows
        std::vector<std::string> columns;
        double minRecall;
        After after = After::Freelist;
    };
    const Case cases[] = {
        {"many_pages", "CREATE TABLE d(order_id INTEGER PRIMARY KEY, customer TEXT, amount REAL, note TEXT)",
         "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x+1 FROM c WHERE x<700) INSERT INTO d SELECT x, "
         "'customer ' || x, x * 1.5, printf('note %d', x * 7) FROM c",
         {"order_id", "customer", "amount", "note"}, 0.9},
        {"one_page", "CREATE TABLE d(\"label text\" TEXT, [count] INTEGER)",
         "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x+1 FROM c WHERE x<12) INSERT INTO d SELECT "
         "'label ' || x, x * 11 FROM c",
         {"label text", "count"}, 1.0},
        // The shape of the live table t: only the former root page tells the rows apart; other
        // pages are not the dropped table's to claim, and never t's.
        {"live_shape_root", "CREATE TABLE d(id INTEGER PRIMARY KEY, name TEXT, qty INTEGER)",
         "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x+1 FROM c WHERE x<20) INSERT INTO d SELECT x, "
         "'dropped ' || x, -x FROM c",
         {"id", "name", "qty"}, 1.0},
        {"live_shape_tree", "CREATE TABLE d(id INTEGER PRIMARY KEY, name TEXT, qty INTEGER)",
         "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x+1 FROM c WHERE x<400) INSERT INTO d SELECT x, "
         "'dropped ' || x, -x FROM c",
         {"id", "name", "qty"}, 0.0},
        {"without_rowid", "CREATE TABLE d(sku TEXT, n INTEGER, note TEXT, PRIMARY KEY(n, sku)) WITHOUT ROWID",
         "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x+1 FROM c WHERE x<600) INSERT INTO d SELECT "
         "'sku-' || x, (x * 7919) % 10007, printf('note %d of %d', x * 3, x) FROM c",
         {"sku", "n", "note"}, 0.9},
        {"freelist_lost", "CREATE TABLE d(order_id INTEGER PRIMARY KEY, customer TEXT, amount REAL, note TEXT)",
         "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x+1 FROM c WHERE x<700) INSERT INTO d SELECT x, "
         "'customer ' || x, x * 1.5, printf('note %d', x * 7) FROM c",
         {"order_id", "customer", "amount", "note"}, 0.9, After::FreelistLost},
        {"in_log", "CREATE TABLE d(order_id INTEGER PRIMARY KEY, customer TEXT, amount REAL, note TEXT)",
         "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x+1 FROM c WHERE x<700) INSERT INTO d SELECT x, "
         "'customer ' || x, x * 1.5, printf('note %d', x * 7) FROM c",
         {"order_id", "customer", "amount", "note"}, 0.9, After::Log},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string source = dir.File("s.db");
        MakeSqlite3Database(source,
                            {"PRAGMA secure_delete=OFF", "CREATE TABLE t(id INTEGER PRIMARY KEY, name TEXT, qty INTEGER)",
                             "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x+1 FROM c WHERE x<300) INSERT INTO t "
                             "SELECT x, 'live ' || x, x FROM c",
                             c.create, c.fill},
                            1024);
        const std::vector<Row> truth = ReadTable(source, "d");
        const std::vector<Row> live = ReadTable(source, "t");
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(source.c_str(), &db), SQLITE_OK);
        std::string recovered = source;
        if (c.after == After::Log)
        {
            ASSERT_EQ(sqlite3_exec(db, "PRAGMA journal_mode=WAL; PRAGMA wal_autocheckpoint=0", nullptr, nullptr, nullptr),
                      SQLITE_OK);
        }
        ASSERT_EQ(sqlite3_exec(db, "PRAGMA secure_delete=OFF; DROP TABLE d", nullptr, nullptr, nullptr), SQLITE_OK);
        if (c.after == After::Log)
        {
            // A new schema record takes the end of d's freed one: only the log's older page 1 keeps it whole.
            ASSERT_EQ(sqlite3_exec(db, "CREATE TABLE e(k TEXT, v TEXT, w TEXT, z TEXT)", nullptr, nullptr, nullptr),
                      SQLITE_OK);
            // Copied while the connection holds the log: closing would checkpoint it away.
            recovered = dir.File("copy.db");
            std::filesystem::copy_file(source, recovered);
            std::filesystem::copy_file(source + "-wal", recovered + "-wal");
        }
        sqlite3_close(db);
        if (c.after == After::FreelistLost)
            PatchFile(source, 32, std::string(8, '\0')); // first trunk page and free page count

        const std::string repaired = dir.File("r.db");
        ASSERT_EQ(RunCli({"--deleted", "-y", "-q", "--log-dir", dir.Path(), "-o", repaired, recovered}), 0);
        EXPECT_FALSE(HasTable(repaired, "d"));
        EXPECT_EQ(ReadTable(repaired, "t"), live);
        // Nothing of d in t's own side table.
        const std::vector<Row> tDeleted = HasTable(repaired, "t_deleted") ? Values(repaired, "t_deleted") : std::vector<Row>();
        EXPECT_EQ(Matches(tDeleted, truth), 0u);

        const std::vector<Row> carved = HasTable(repaired, "d_deleted") ? Values(repaired, "d_deleted") : std::vector<Row>();
        if (HasTable(repaired, "d_deleted"))
        {
            std::vector<std::string> expected{"_src_page", "_src_cell", "_src_how", "_src_rowid"};
            expected.insert(expected.end(), c.columns.begin(), c.columns.end());
            EXPECT_EQ(ColumnNames(repaired, "d_deleted"), expected);
        }
        const std::size_t good = Matches(carved, truth);
        const double recall = double(good) / double(truth.size());
        const double precision = carved.empty() ? 1.0 : double(good) / double(carved.size());
        std::printf("dropped %-10s rows %zu carved %zu recall %.3f precision %.3f\n", c.name, truth.size(), carved.size(),
                    recall, precision);
        EXPECT_GE(recall, c.minRecall);
        EXPECT_EQ(precision, 1.0);
    }
}

TEST(DroppedTables, HostileSchemaFreeSpaceEndsQuickly)
{
    const std::pair<const char*, int> patches[] = {{"freeblock looping to itself", 0}, {"continuation bytes", 1}};
    for (const auto& [name, kind] : patches)
    {
        SCOPED_TRACE(name);
        TempDir dir;
        const std::string source = dir.File("h.db");
        MakeSqlite3Database(source,
                            {"PRAGMA secure_delete=OFF", "CREATE TABLE t(a TEXT, b INTEGER)", "CREATE TABLE d(x TEXT, y REAL)",
                             "INSERT INTO t VALUES('one', 1)", "INSERT INTO d VALUES('two', 2.5)", "DROP TABLE d"},
                            1024);
        std::string page(1024, '\0');
        {
            std::ifstream in(source, std::ios::binary);
            in.read(page.data(), 1024);
        }
        const std::uint32_t cells = (std::uint8_t(page[103]) << 8) | std::uint8_t(page[104]);
        const std::uint32_t content = (std::uint8_t(page[105]) << 8) | std::uint8_t(page[106]);
        if (kind == 0)
        {
            // A freeblock before the content area (where the dropped record lies) pointing to itself.
            const std::uint32_t block = content - 40;
            PatchFile(source, 101, BigEndian16(static_cast<std::uint16_t>(block)));
            PatchFile(source, block, BigEndian16(static_cast<std::uint16_t>(block)) + BigEndian16(40));
        }
        else
            PatchFile(source, 108 + cells * 2, std::string(content - 108 - cells * 2, '\x81'));
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(RunCli({"--deleted", "-y", "-q", "--log-dir", dir.Path(), "-o", dir.File("r.db"), source}), 0);
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
        EXPECT_EQ(ReadTable(dir.File("r.db"), "t").size(), 1u);
    }
}
