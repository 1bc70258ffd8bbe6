// Rows go only into a table whose shape they fit: a root page two schema records name is kept by the
// table its rows fit (by the one whose schema record is intact when they fit both, else by none), a
// page of another table's rows reached from a table's tree is skipped, and a sound file loses nothing.
#include "engine/v3/RecoverySupport.h"
#include "hardening/Sqlite3PageMap.h"

#include "platform/TextConvert.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace varnel;
using namespace varnel::test;

namespace {

constexpr int kItems = 2000;

// items: root page 2, schema rowid 1; logs: schema rowid 2. With index trees: an index of items and
// a table without row ids, w.
std::vector<std::string> ItemsAndLogs(const std::string& logsColumns, bool indexTrees = true)
{
    std::vector<std::string> sql = {
        "CREATE TABLE items(id INTEGER PRIMARY KEY, name TEXT, kind TEXT, qty INTEGER)",
        "CREATE TABLE logs(" + logsColumns + ")",
        "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x+1 FROM c WHERE x<" + std::to_string(kItems) +
            ") INSERT INTO items SELECT x, 'item ' || x, 'k' || (x % 7), x * 3 FROM c",
        "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x+1 FROM c WHERE x<40) "
        "INSERT INTO logs(id) SELECT x FROM c"};
    if (indexTrees)
        sql.insert(sql.end(), {"CREATE INDEX items_qty ON items(qty)",
                               "CREATE TABLE w(k TEXT PRIMARY KEY, v) WITHOUT ROWID",
                               "INSERT INTO w VALUES('a', 1), ('b', 2)"});
    return sql;
}
const std::string kLogsLikeItems = "id INTEGER PRIMARY KEY, at TEXT, note TEXT, n INTEGER";
const std::string kLogsNarrower = "id INTEGER PRIMARY KEY, at TEXT, note TEXT";

std::vector<std::string> PointRoot(const std::string& table, const std::string& rootExpression)
{
    return {"PRAGMA writable_schema=ON",
            "UPDATE sqlite_master SET rootpage=(" + rootExpression + ") WHERE name='" + table + "'"};
}
std::string RootOf(const std::string& name) { return "SELECT rootpage FROM sqlite_master WHERE name='" + name + "'"; }

std::vector<std::string> Concat(std::vector<std::string> a, const std::vector<std::string>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

bool HasLine(const HeadlessHost& host, const std::u16string& line)
{
    const auto lines = host.LogLines();
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// A line with this start and end (the page number between them differs from file to file).
bool HasLine(const HeadlessHost& host, const std::u16string& start, const std::u16string& end)
{
    const auto lines = host.LogLines();
    return std::any_of(lines.begin(), lines.end(), [&](const std::u16string& line) {
        return line.size() >= start.size() + end.size() && line.starts_with(start) && line.ends_with(end);
    });
}

std::string LogText(const HeadlessHost& host)
{
    std::string text;
    for (const std::u16string& line : host.LogLines())
        text += Utf16ToUtf8(line) + "\n";
    return text;
}

std::size_t PreviewRows(HeadlessHost& host, const std::string& table)
{
    const HTREEITEM item = host.FindItem(kItemTables, u" " + Utf8ToUtf16(table));
    EXPECT_NE(item, 0u) << table;
    EXPECT_TRUE(host.Preview(item));
    return host.frame->m_pView->GetItemCount();
}

// Preview and save agree: a table that keeps the tree shows and stores every row, the others none.
void ExpectRows(HeadlessHost& host, const std::string& original, const std::string& repaired,
                const std::vector<std::string>& keeping, const std::vector<std::string>& empty)
{
    for (const std::string& table : keeping)
        EXPECT_EQ(PreviewRows(host, table), ReadTable(original, table).size()) << table << "\n" << LogText(host);
    for (const std::string& table : empty)
        EXPECT_EQ(PreviewRows(host, table), 0u) << table << "\n" << LogText(host);
    ASSERT_TRUE(host.SaveAll());
    for (const std::string& table : keeping)
        EXPECT_EQ(ReadTable(repaired, table), ReadTable(original, table)) << table;
    for (const std::string& table : empty)
        EXPECT_EQ(ReadTable(repaired, table).size(), 0u) << table; // created all the same
}

class DamagedSchemaRecord : public testing::TestWithParam<const char*>
{
};

// The real case: the serial types of logs' schema record overwritten, so that the scan takes its row
// id (2) for its root page, which is the root page of items.
TEST_P(DamagedSchemaRecord, LosesTheRootPageItSharesWithAnIntactOne)
{
    TempDir dir;
    const std::string original = dir.File("original.db"), source = dir.File("src.db");
    MakeSqlite3Database(original, ItemsAndLogs(kLogsLikeItems, false), 1024, GetParam());
    const PageMap map = ReadPageMap(original);
    ASSERT_EQ(RootPageOf(original, "items"), 2u);
    ASSERT_EQ(map.schemaRowids.at("logs"), 2);
    std::string bytes = ReadFileBytes(original);
    bool patched = false;
    for (const LeafPage& leaf : map.schema.leaves)
        for (const RowCell& cell : leaf.rows)
            if (cell.rowid == 2)
            {
                std::uint64_t at = PageOffset(map, leaf.page) + cell.cellOffset;
                for (int varint = 0; varint < 2; ++varint) // payload length, row id
                {
                    while (static_cast<std::uint8_t>(bytes[at]) & 0x80)
                        ++at;
                    ++at;
                }
                bytes[at] = '\0'; // the record header's size
                patched = true;
            }
    ASSERT_TRUE(patched);
    WriteFileBytes(source, bytes);

    HeadlessHost host;
    host.OpenAndScan(source);
    EXPECT_TRUE(HasLine(host, u"Table logs gets no rows from page 2, which table items names too: its rows fit "
                              u"both, and only the schema record of table items is intact"))
        << LogText(host);
    // Its own tree, which no schema record names now, is matched to it by shape.
    ExpectRows(host, original, dir.File("Repaired_src.db"), {"items", "logs"}, {});
}

INSTANTIATE_TEST_SUITE_P(Encodings, DamagedSchemaRecord, testing::Values("UTF-8", "UTF-16le", "UTF-16be"),
                         [](const testing::TestParamInfo<const char*>& info) {
                             std::string name = info.param;
                             name.erase(std::remove(name.begin(), name.end(), '-'), name.end());
                             return name;
                         });

struct SharedRootCase
{
    const char* name;
    std::string logsColumns;
    std::vector<std::string> damage;
    std::vector<std::string> keeping, empty;
    std::vector<std::pair<std::u16string, std::u16string>> lines; // start and end of each line logged
};

std::vector<SharedRootCase> SharedRootCases()
{
    return {
        {"both_intact_both_fit_neither_keeps",
         kLogsLikeItems,
         PointRoot("logs", RootOf("items")),
         {"w"},
         {"items", "logs"},
         {{u"Table items gets no rows from page 2, which table logs names too: ",
           u"its rows fit both, and both schema records are intact"},
          {u"Table logs gets no rows from page 2, which table items names too: ",
           u"its rows fit both, and both schema records are intact"}}},
        // logs gets its own tree back: reached by no schema record, it fits logs alone.
        {"rows_of_another_shape",
         kLogsNarrower,
         PointRoot("logs", RootOf("items")),
         {"items", "w", "logs"},
         {},
         {{u"Table logs gets no rows from page 2, which table items names too: ",
           u"its rows do not fit this table"}}},
        {"table_without_row_ids_on_an_index_root",
         kLogsLikeItems,
         PointRoot("w", RootOf("items_qty")),
         {"items", "logs"},
         {"w"},
         {{u"Table w gets no rows from page ", u", which index items_qty names too: its rows do not fit this table"}}},
        {"rowid_table_on_a_table_without_row_ids",
         kLogsLikeItems,
         PointRoot("logs", RootOf("w")),
         {"items", "w", "logs"},
         {},
         {{u"Table logs gets no rows from page ", u", which table w names too: its rows do not fit this table"}}},
    };
}

void PrintTo(const SharedRootCase& c, std::ostream* os) { *os << c.name; }

class SharedRoot : public testing::TestWithParam<SharedRootCase>
{
};

TEST_P(SharedRoot, GoesToTheTableItsRowsFitOrToNone)
{
    const SharedRootCase& c = GetParam();
    TempDir dir;
    const std::string original = dir.File("original.db"), source = dir.File("src.db");
    MakeSqlite3Database(original, ItemsAndLogs(c.logsColumns), 1024);
    MakeSqlite3Database(source, Concat(ItemsAndLogs(c.logsColumns), c.damage), 1024);
    HeadlessHost host;
    host.OpenAndScan(source);
    for (const auto& [start, end] : c.lines)
        EXPECT_TRUE(HasLine(host, start, end)) << Utf16ToUtf8(start + u"..." + end) << "\n" << LogText(host);
    ExpectRows(host, original, dir.File("Repaired_src.db"), c.keeping, c.empty);
}

INSTANTIATE_TEST_SUITE_P(Cases, SharedRoot, testing::ValuesIn(SharedRootCases()),
                         [](const testing::TestParamInfo<SharedRootCase>& info) { return info.param.name; });

// The left-most child of an interior root page (1024-byte pages).
std::uint32_t FirstChild(const std::string& bytes, std::uint32_t root)
{
    const auto at = [&](std::uint64_t offset) { return std::uint32_t(static_cast<std::uint8_t>(bytes[offset])); };
    const std::uint64_t page = std::uint64_t(root - 1) * 1024;
    EXPECT_TRUE(at(page) == 5 || at(page) == 2) << "page " << root << " is no interior page";
    const std::uint64_t cell = page + (at(page + 12) << 8 | at(page + 13));
    return at(cell) << 24 | at(cell + 1) << 16 | at(cell + 2) << 8 | at(cell + 3);
}

TEST(RowShape, APageOfAnotherTablesRowsIsSkipped)
{
    // A table names a leaf in the middle of another tree, which no other schema record names: logs a
    // leaf of items, w (without row ids) a leaf of the index on items. The leaf stays with the tree it
    // belongs to; logs' own leaf, reached by nothing now, fills the key range logs lost and comes back.
    for (const auto& [table, tree] : {std::pair{"logs", "items"}, std::pair{"w", "items_qty"}})
    {
        TempDir dir;
        const std::string original = dir.File("original.db"), source = dir.File("src.db");
        MakeSqlite3Database(original, ItemsAndLogs(kLogsNarrower), 1024);
        const std::uint32_t leaf = FirstChild(ReadFileBytes(original), RootPageOf(original, tree));
        MakeSqlite3Database(source, Concat(ItemsAndLogs(kLogsNarrower), PointRoot(table, std::to_string(leaf))),
                            1024);
        HeadlessHost host;
        host.OpenAndScan(source);
        const bool rowidTable = std::string(table) == "logs";
        std::vector<std::string> keeping = {"items", "logs", "w"}, empty;
        if (!rowidTable)
        {
            keeping.erase(std::find(keeping.begin(), keeping.end(), table));
            empty.push_back(table);
        }
        ExpectRows(host, original, dir.File("Repaired_src.db"), keeping, empty);
        const std::u16string page = ToU16(static_cast<unsigned long long>(leaf));
        EXPECT_TRUE(HasLine(host, rowidTable ? u"Table logs gets no rows from page " + page +
                                                   u": its rows are another table's; its own are looked for among "
                                                   u"orphaned pages"
                                             : u"Page " + page + u" holds rows that do not fit table w; it was skipped"))
            << LogText(host);
    }
}

class SoundFile : public testing::TestWithParam<const char*>
{
};

// One damaged record on a page of the table's own costs that record only, not the page's other rows.
TEST(RowShape, ADamagedRecordOnTheTablesOwnPageCostsOnlyThatRow)
{
    TempDir dir;
    const std::string path = dir.File("one.db");
    MakeSqlite3Database(path,
                        {"CREATE TABLE t(id INTEGER PRIMARY KEY, name TEXT, n INT)",
                         "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x+1 FROM c WHERE x<20) "
                         "INSERT INTO t SELECT x, printf('name%02d', x), x FROM c"},
                        4096);
    // Row 7's text becomes an 8-bit integer in its header: a TEXT column cannot hold it.
    std::string bytes = ReadFileBytes(path);
    const std::size_t at = bytes.find(std::string("\x04\x00\x19\x01name07", 10));
    ASSERT_NE(at, std::string::npos);
    bytes[at + 2] = '\x01';
    WriteFileBytes(path, bytes);

    HeadlessHost host;
    host.OpenAndScan(path);
    ASSERT_TRUE(host.Preview(host.FindItem(kItemTables, host.Labels(kItemTables)[0])));
    EXPECT_EQ(host.frame->m_pView->GetItemCount(), 19u);
    EXPECT_TRUE(HasLine(host, u"Page 2: 1 damaged rows do not fit table t; they were left out")) << LogText(host);
}

TEST_P(SoundFile, KeepsEveryRowOfEveryShape)
{
    TempDir dir;
    const std::string source = dir.File("sound.db");
    const std::string rows = "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x+1 FROM c WHERE x<300) ";
    MakeSqlite3Database(
        source,
        {"CREATE TABLE added(id INTEGER PRIMARY KEY, t TEXT)",
         rows + "INSERT INTO added(t) SELECT 'before ' || x FROM c",
         "ALTER TABLE added ADD COLUMN more TEXT DEFAULT 'd'", "ALTER TABLE added ADD COLUMN n INTEGER",
         rows + "INSERT INTO added(t, more, n) SELECT 'after', x, x FROM c",
         "CREATE TABLE strict_any(id INTEGER PRIMARY KEY, x ANY, t TEXT, i INT, r REAL, b BLOB) STRICT",
         rows + "INSERT INTO strict_any(x, t, i, r, b) SELECT CASE x % 4 WHEN 0 THEN x WHEN 1 THEN x * 0.5 "
                "WHEN 2 THEN 'text' ELSE x'01' END, CASE WHEN x % 3 THEN 't' END, x, x, x'02' FROM c",
         "CREATE TABLE untyped(a, b, c)",
         rows + "INSERT INTO untyped SELECT x, x * 1.5, CASE WHEN x % 2 THEN 'odd' ELSE x'ff' END FROM c",
         "CREATE TABLE texts(t VARCHAR(10), c CLOB, n NUMERIC, d DATETIME)",
         rows + "INSERT INTO texts SELECT CASE x % 3 WHEN 0 THEN x'00' WHEN 1 THEN NULL ELSE x END, x, 'n' || x, "
                "'2024-01-01' FROM c",
         "CREATE TABLE keys(a TEXT, id INTEGER, PRIMARY KEY(id DESC))",
         rows + "INSERT INTO keys SELECT 'k', x FROM c",
         "CREATE TABLE not_alias(id INT PRIMARY KEY, t TEXT)", rows + "INSERT INTO not_alias SELECT x, 't' FROM c",
         "CREATE TABLE generated(a INT, b TEXT GENERATED ALWAYS AS (a * 2) STORED, c TEXT AS (a || 'x'), d TEXT)",
         rows + "INSERT INTO generated(a, d) SELECT x, 'd' FROM c",
         "CREATE TABLE keyed(t TEXT, k INTEGER, PRIMARY KEY(k, t)) WITHOUT ROWID",
         rows + "INSERT INTO keyed SELECT 'v' || x, x FROM c", "ALTER TABLE keyed ADD COLUMN z TEXT"},
        1024, GetParam());

    HeadlessHost host;
    host.OpenAndScan(source);
    for (const std::string& table : TableNames(source))
        EXPECT_EQ(PreviewRows(host, table), ReadTable(source, table).size()) << table;
    ASSERT_TRUE(host.SaveAll());
    EXPECT_EQ(CompareDatabases(source, dir.File("Repaired_sound.db")), "");
    for (const std::u16string& line : host.LogLines())
        EXPECT_TRUE(line.find(u"do not fit") == std::u16string::npos &&
                    line.find(u"gets no rows") == std::u16string::npos)
            << Utf16ToUtf8(line);
}

INSTANTIATE_TEST_SUITE_P(Encodings, SoundFile, testing::Values("UTF-8", "UTF-16le"),
                         [](const testing::TestParamInfo<const char*>& info) {
                             return std::string(info.param[4] == '1' ? "utf16le" : "utf8");
                         });

} // namespace
