// Page 1 destroyed (the header and the schema's root): the schema's other leaves still name every
// object, so each table comes back with exactly its rows, in any text encoding; when the whole schema
// stood on page 1, the rows of every table leaf are kept in lost_and_found instead of nothing.
#include "engine/v3/RecoverySupport.h"
#include "platform/TextConvert.h"
#include "support/FileBytes.h"
#include "support/HeadlessHost.h"

#include <gtest/gtest.h>

#include <sqlite3.h>

using namespace varnel;
using namespace varnel::test;

namespace {

constexpr int kPageSize = 512;

// Fifteen tables with long statements: the schema needs several leaf pages below page 1.
std::vector<std::string> ManyTables(int tables)
{
    std::vector<std::string> sql;
    for (int t = 0; t < tables; ++t)
    {
        const std::string name = "table_with_a_rather_long_name_" + std::to_string(t);
        sql.push_back("CREATE TABLE " + name + "(id INTEGER PRIMARY KEY, label TEXT NOT NULL DEFAULT 'none', " +
                      "amount REAL, payload BLOB, note TEXT)");
        sql.push_back("WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x+1 FROM c WHERE x<" + std::to_string(40 + t * 7) +
                      ") INSERT INTO " + name + " SELECT x, 'row ' || x || ' of " + std::to_string(t) +
                      "', x / 3.0, randomblob(x % 9), CASE WHEN x % 4 = 0 THEN NULL ELSE 'n' || x END FROM c");
    }
    return sql;
}

void ZeroFirstPage(const std::string& from, const std::string& to)
{
    std::string bytes = ReadFileBytes(from);
    bytes.replace(0, kPageSize, std::string(kPageSize, '\0'));
    WriteFileBytes(to, bytes);
}

std::string LogText(const HeadlessHost& host)
{
    std::string text;
    for (const std::u16string& line : host.LogLines())
        text += Utf16ToUtf8(line) + "\n";
    return text;
}

class DestroyedFirstPage : public testing::TestWithParam<const char*>
{
};

TEST_P(DestroyedFirstPage, TheSchemaLeavesThatRemainListEveryTableWithItsRows)
{
    TempDir dir;
    const std::string original = dir.File("original.db"), source = dir.File("src.db");
    MakeSqlite3Database(original, ManyTables(15), kPageSize, GetParam());
    ASSERT_EQ(ReadFileBytes(original)[100], '\x05') << "page 1 must be the schema's interior root";
    ZeroFirstPage(original, source);

    HeadlessHost host;
    host.OpenAndScan(source);
    EXPECT_EQ(host.Labels(kItemTables).size(), 15u) << LogText(host);
    ASSERT_TRUE(host.SaveAll()) << LogText(host);
    const std::string repaired = dir.File("Repaired_src.db");
    for (int t = 0; t < 15; ++t)
    {
        const std::string name = "table_with_a_rather_long_name_" + std::to_string(t);
        EXPECT_EQ(ReadTableByRowid(repaired, name), ReadTableByRowid(original, name)) << name << "\n" << LogText(host);
    }
}

INSTANTIATE_TEST_SUITE_P(Encodings, DestroyedFirstPage, testing::Values("UTF-8", "UTF-16le", "UTF-16be"));

TEST(DestroyedFirstPageAlone, RowsOfASchemaThatStoodOnPageOneGoToLostAndFound)
{
    TempDir dir;
    const std::string original = dir.File("original.db"), source = dir.File("src.db");
    MakeSqlite3Database(original, {"CREATE TABLE t(a INTEGER PRIMARY KEY, b TEXT)",
                                   "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x+1 FROM c WHERE x<300) "
                                   "INSERT INTO t SELECT x, 'value ' || x FROM c"},
                        kPageSize);
    ZeroFirstPage(original, source);

    HeadlessHost host;
    host.OpenAndScan(source);
    EXPECT_TRUE(host.Labels(kItemTables).empty());
    ASSERT_TRUE(host.SaveAll()) << LogText(host);
    // Columns: _src_page, _src_cell, _src_rowid, _src_nfield, c0 (the rowid alias: NULL), c1.
    std::map<std::int64_t, ColumnValue> found;
    for (const std::vector<ColumnValue>& row : ReadTable(dir.File("Repaired_src.db"), "lost_and_found"))
        found[row.at(2).integer] = row.at(5);
    const std::map<std::int64_t, std::vector<ColumnValue>> expected = ReadTableByRowid(original, "t");
    ASSERT_EQ(found.size(), expected.size()) << LogText(host);
    for (const auto& [rowid, values] : expected)
        EXPECT_EQ(found[rowid], values.at(1)) << rowid;
}

} // namespace

// A header overwritten with other bytes (its magic text gone) is believed in none of its fields: a
// reserved-bytes value left there by the damage must not shift every cell of every page.
TEST(GarbledHeader, NoFieldOfAHeaderWithoutItsMagicTextIsBelieved)
{
    TempDir dir;
    const std::string original = dir.File("original.db"), source = dir.File("src.db");
    MakeSqlite3Database(original, ManyTables(3), 1024);
    std::string bytes = ReadFileBytes(original);
    for (int i = 0; i < 100; ++i)
        bytes[static_cast<std::size_t>(i)] = static_cast<char>(0x5a + i * 37);
    bytes[20] = 61; // reserved bytes per page
    bytes[56] = bytes[57] = bytes[58] = 0, bytes[59] = 2; // text encoding UTF-16le
    WriteFileBytes(source, bytes);

    HeadlessHost host;
    host.OpenAndScan(source);
    ASSERT_TRUE(host.SaveAll()) << LogText(host);
    EXPECT_EQ(CompareDatabases(original, dir.File("Repaired_src.db")), "") << LogText(host);
}

// Page 1 zeroed in an auto-vacuum file: the pointer-map page that follows may read as a page 1 (its
// bytes after the first hundred look like a page header). Taking it for page 1 would shift every page
// number and break every overflow chain; the interior pages' child pointers tell where page 1 starts.
TEST(DestroyedFirstPageAlone, AnAutoVacuumFileKeepsItsPageNumbers)
{
    TempDir dir;
    const std::string original = dir.File("original.db"), source = dir.File("src.db");
    // Rows of two tables written in turn, most of big's on overflow pages: the layout that misled.
    std::vector<std::string> sql = {"PRAGMA auto_vacuum=FULL", "CREATE TABLE big(id INTEGER PRIMARY KEY, body TEXT)",
                                    "CREATE TABLE small(k INTEGER, v TEXT)"};
    for (int i = 1; i <= 1500; ++i)
    {
        sql.push_back("INSERT INTO big VALUES(" + std::to_string(i) + ", printf('%.*c', " + std::to_string(50 + i * 7) +
                      ", 'b'))");
        sql.push_back("INSERT INTO small VALUES(" + std::to_string(i) + ", 's" + std::to_string(i) + "')");
    }
    MakeSqlite3Database(original, sql, 4096);
    std::string bytes = ReadFileBytes(original);
    bytes.replace(0, 4096, std::string(4096, '\0'));
    WriteFileBytes(source, bytes);

    HeadlessHost host;
    host.OpenAndScan(source);
    ASSERT_TRUE(host.SaveAll()) << LogText(host);
    std::map<std::int64_t, ColumnValue> found;
    for (const std::vector<ColumnValue>& row : ReadTable(dir.File("Repaired_src.db"), "lost_and_found"))
        if (row.at(5).bytes.rfind("s", 0) != 0) // small's rows start with s
            found[row.at(2).integer] = row.at(5);
    const std::map<std::int64_t, std::vector<ColumnValue>> expected = ReadTableByRowid(original, "big");
    for (const auto& [rowid, values] : expected)
        EXPECT_EQ(found[rowid], values.at(1)) << rowid;
}
