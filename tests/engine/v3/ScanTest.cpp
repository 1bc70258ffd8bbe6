// The SQLite 3 scan on databases written by libsqlite3 (and then damaged where a case needs it): the
// engine's lists, descriptors, log lines, tree labels and item data, and the message boxes shown.
#include "engine/RecoveredSchemaLists.h"
#include "engine/v3/RecoverySupport.h"

#include "engine/v3/sqlite_ver3.h"
#include "platform/TextConvert.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <sqlite3.h>

using namespace varnel;
using namespace varnel::test;

namespace {

// The box shown at the end of every scan, including scans that reported damage.
const std::u16string kCompleted = u"Scanning process for selected file has been completed successfully.";
const std::u16string kContentNotProper = u"The Database content is not in its appropriate form";

// Turns a count or page number into UTF-16 decimal text, to build expected log lines.
std::u16string N(std::uint64_t n) { return ToU16(static_cast<unsigned long long>(n)); }

// Box texts in the order they were shown.
std::vector<std::u16string> BoxTexts(const HeadlessHost& host)
{
    std::vector<std::u16string> texts;
    for (const MessageBoxRequest& m : host.dialogs.Messages())
        texts.push_back(m.text);
    return texts;
}

// Counts exact matches only.
std::size_t CountLines(const HeadlessHost& host, const std::u16string& line)
{
    const auto lines = host.LogLines();
    return static_cast<std::size_t>(std::count(lines.begin(), lines.end(), line));
}

// rfind(start, 0) can only match at position 0, so this is a prefix test.
std::size_t CountLinesStartingWith(const HeadlessHost& host, const std::u16string& start)
{
    const auto lines = host.LogLines();
    return static_cast<std::size_t>(
        std::count_if(lines.begin(), lines.end(), [&](const std::u16string& l) { return l.rfind(start, 0) == 0; }));
}

// Object names of the labels under a category, in tree order.
std::vector<std::string> TreeNames(const HeadlessHost& host, std::intptr_t category)
{
    std::vector<std::string> names;
    for (const std::u16string& label : host.Labels(category))
        names.push_back(LabelName(Utf16ToUtf8(label)));
    return names;
}

// Every table (virtual ones too), index, view and trigger the library reports (but automatic indexes)
// is in the tree, in the order of the schema table.
void ExpectTreeListsTheSchema(const HeadlessHost& host, const std::string& path)
{
    EXPECT_EQ(TreeNames(host, kItemTables), ListedNames(path, "table"));
    EXPECT_EQ(TreeNames(host, kItemIndexes), ListedNames(path, "index"));
    EXPECT_EQ(TreeNames(host, kItemViews), ListedNames(path, "view"));
    EXPECT_EQ(TreeNames(host, kItemTriggers), ListedNames(path, "trigger"));
}

// Finds the category node among the root's children by its item data, then collects the item data
// of its children in tree order. A missing category gives an empty list.
std::vector<std::intptr_t> ItemData(const HeadlessHost& host, std::intptr_t category)
{
    std::vector<std::intptr_t> data;
    const CXHtmlTree& tree = *host.frame->m_pObjectsTree;
    for (HTREEITEM cat : tree.GetChildren(tree.GetRootItem()))
        if (tree.GetItemData(cat) == category)
            for (HTREEITEM item : tree.GetChildren(cat))
                data.push_back(tree.GetItemData(item));
    return data;
}

// A CREATE TABLE far longer than a small page: its text continues on overflow pages.
std::string LongTable(int columns)
{
    std::string sql = "CREATE TABLE long_t(";
    for (int i = 0; i < columns; ++i)
        sql += (i ? ", " : "") + std::string("a_fairly_long_column_name_") + std::to_string(i) + " INTEGER DEFAULT " +
               std::to_string(i);
    return sql + ")";
}

// The column part of a descriptor: each name followed by "~".
std::u16string LongTableColumns(int columns)
{
    std::u16string out;
    for (int i = 0; i < columns; ++i)
        out += u"a_fairly_long_column_name_" + ToU16(i) + u"~";
    return out;
}

constexpr int kLongColumns = 120;

// A mixed schema: a table with a row id and a UNIQUE column, a two-column unique index, views with
// and without a column list, a trigger and a virtual table. The writable_schema updates put four
// texts into lower case; only the stored text changes.
std::vector<std::string> MixedSchema()
{
    return {
        "CREATE TABLE t (id INTEGER PRIMARY KEY, name VARCHAR(20) NOT NULL, u TEXT UNIQUE)",
        "CREATE TABLE lower_t(a INTEGER PRIMARY KEY, b TEXT)",
        LongTable(kLongColumns),
        "CREATE INDEX ib ON t(name)",
        "CREATE UNIQUE INDEX iu ON lower_t(b, a)",
        "CREATE VIEW v1 AS SELECT name FROM t",
        "CREATE VIEW v2(x)\nAS SELECT b FROM lower_t",
        "CREATE TRIGGER tr AFTER INSERT ON t BEGIN UPDATE lower_t SET b = 'x'; END",
        "CREATE VIRTUAL TABLE vt USING fts3tokenize(simple)",
        "INSERT INTO t VALUES(1, 'a', 'u1')",
        // The library stores its keywords in capitals: texts in lower case come from other writers.
        "PRAGMA writable_schema=ON",
        "UPDATE sqlite_master SET sql='create table lower_t(a integer primary key, b text)' WHERE name='lower_t'",
        "UPDATE sqlite_master SET sql='create unique index iu on lower_t(b, a)' WHERE name='iu'",
        "UPDATE sqlite_master SET sql='create view v1 as select name from t' WHERE name='v1'",
        "UPDATE sqlite_master SET sql='create trigger tr after insert on t begin update lower_t set b = ''x''; end' "
        "WHERE name='tr'",
    };
}

struct EncodingCase
{
    const char* encoding;
    int pageSize;
};

// Lets gtest print a parameter as "UTF-8_1024" and not as raw bytes.
void PrintTo(const EncodingCase& c, std::ostream* os) { *os << c.encoding << "_" << c.pageSize; }

class ScanEncodings : public testing::TestWithParam<EncodingCase>
{
};

TEST_P(ScanEncodings, ListsDescribesAndLabelsEveryObject)
{
    const EncodingCase& c = GetParam();
    const bool utf16 = std::string(c.encoding) != "UTF-8";
    TempDir dir;
    const std::string path = dir.File("db.sqlite");
    MakeSqlite3Database(path, MixedSchema(), c.pageSize, c.encoding);

    HeadlessHost host;
    host.OpenAndScan(path);
    ASSERT_TRUE(host.frame->m_pEngine);
    // The cast reaches the engine's own members.
    const auto& e = static_cast<const sqlite_ver3&>(*host.frame->m_pEngine);

    // Only the completion box: nothing in a sound file is reported.
    EXPECT_EQ(BoxTexts(host), std::vector<std::u16string>{kCompleted});
    EXPECT_EQ(host.frame->m_nHeaderOffset, 0u);
    // One B-tree header per page: file size divided by page size, e.g. a 20 KiB file at 1024 gives
    // 20.
    EXPECT_EQ(e.m_vBtreeHeaders.size(), std::filesystem::file_size(path) / static_cast<std::uintmax_t>(c.pageSize));
    EXPECT_EQ(static_cast<std::size_t>(host.frame->m_nDdlCount.load()), MasterRows(path).size()); // skipped too

    // In UTF-16 files a table whose text has no blank before "(" gets one in its descriptor; "t ("
    // already has one and gets no second.
    const std::u16string blank = utf16 ? u" " : u"";
    // A descriptor is the name, "+", each column followed by "~" with "< P.K >" on the row-id
    // column, then "#" and the root page.
    const std::vector<std::u16string> descriptors = {
        u"t +id< P.K >~name~u~#" + N(RootPageOf(path, "t")),
        u"lower_t" + blank + u"+a< P.K >~b~#" + N(RootPageOf(path, "lower_t")),
        u"long_t" + blank + u"+" + LongTableColumns(kLongColumns) + u"#" + N(RootPageOf(path, "long_t")),
        // A virtual table has no root page; the columns of a module the save cannot make are unknown.
        u"vt +#0",
    };
    const RecoveredSchema& schema = e.m_schema;
    EXPECT_EQ(TableDescriptors(schema), descriptors);
    std::vector<std::string> modules;
    for (const RecoveredTable& table : schema.tables)
        modules.push_back(table.module);
    // The module is empty for ordinary tables.
    EXPECT_EQ(modules, (std::vector<std::string>{"", "", "", "fts3tokenize"}));
    ASSERT_EQ(ColumnTypes(schema).size(), 4u);
    // All 120 types of long_t came back, so its overflow text was read to the end.
    EXPECT_EQ(ColumnTypes(schema)[2].size(), static_cast<std::size_t>(kLongColumns));

    // Labels begin with a blank and keep the text's own blank before "(": " t " and " vt ".
    EXPECT_EQ(host.Labels(kItemTables), (std::vector<std::u16string>{u" t ", u" lower_t", u" long_t", u" vt "}));
    EXPECT_EQ(host.Labels(kItemIndexes), (std::vector<std::u16string>{u" ib ON t", u" iu on lower_t"}));
    EXPECT_EQ(host.Labels(kItemViews), (std::vector<std::u16string>{u" v1", u" v2(x)"}));
    EXPECT_EQ(host.Labels(kItemTriggers), (std::vector<std::u16string>{u"tr"}));
    // Item data: the entry of the object's list; an index of two columns has two entries and its item
    // carries the last one.
    EXPECT_EQ(ItemData(host, kItemTables), (std::vector<std::intptr_t>{0, 1, 2, 3}));
    // ib is entry 0. iu has one entry per column, 1 and 2, and its item carries the last, 2.
    EXPECT_EQ(ItemData(host, kItemIndexes), (std::vector<std::intptr_t>{0, 2}));
    EXPECT_EQ(ItemData(host, kItemViews), (std::vector<std::intptr_t>{0, 1}));
    EXPECT_EQ(ItemData(host, kItemTriggers), (std::vector<std::intptr_t>{0}));
    // The label's entries are listed latest first.
    EXPECT_EQ(host.frame->m_mapIndexes[u" iu on lower_t"], (std::vector<int>{2, 1}));
    ExpectTreeListsTheSchema(host, path);

    // UTF-16 texts go only to the W lists and UTF-8 texts only to the others. The log wording
    // differs between the two branches, e.g. two blanks in "Table t  is found".
    if (utf16)
    {
        EXPECT_TRUE(TableSql(schema).empty());
        ASSERT_EQ(IndexSqlW(schema).size(), 3u);
        // Index texts stop before the last ")". iu's first entry ends at "(b" and its second at
        // "(b, a".
        EXPECT_EQ(IndexSqlW(schema)[2], u"create unique index iu on lower_t(b, a");
        ASSERT_EQ(ViewSqlW(schema).size(), 2u);
        // The view text keeps its newline and its whole length.
        EXPECT_EQ(ViewSqlW(schema)[1], u"CREATE VIEW v2(x)\nAS SELECT b FROM lower_t");
        EXPECT_EQ(CountLines(host, u"Reading File page header "), 1u);
        EXPECT_EQ(CountLines(host, u"Table t  is found"), 1u);
        EXPECT_EQ(CountLines(host, u"Table lower_t  is found"), 1u);
        EXPECT_EQ(CountLines(host, u"Index ib is found"), 1u);
    }
    else
    {
        EXPECT_TRUE(TableSqlW(schema).empty());
        const std::vector<std::string> indexes = IndexSql(schema), tables = TableSql(schema);
        ASSERT_EQ(indexes.size(), 3u);
        EXPECT_EQ(indexes[1], "create unique index iu on lower_t(b");
        EXPECT_EQ(indexes[2], "create unique index iu on lower_t(b, a");
        EXPECT_EQ(tables[1], "create table lower_t(a integer primary key, b text");
        EXPECT_EQ(tables[0], "CREATE TABLE t (id INTEGER PRIMARY KEY, name VARCHAR(20) NOT NULL, u TEXT UNIQUE");
        // The virtual table's text keeps its closing ")", unlike ordinary table texts.
        EXPECT_EQ(tables[3], "CREATE VIRTUAL TABLE vt USING fts3tokenize(simple)"); // the whole statement
        EXPECT_EQ(CountLines(host, u"File page_header is reading"), 1u);
        EXPECT_EQ(CountLines(host, u"Searching File DDL "), 1u);
        EXPECT_EQ(CountLines(host, u"Table t is found"), 1u);
        EXPECT_EQ(CountLines(host, u"Table lower_t is found"), 1u);
        EXPECT_EQ(CountLines(host, u"INDEX ib is found"), 1u);
    }
    EXPECT_EQ(CountLinesStartingWith(host, u"INDEX iu") + CountLinesStartingWith(host, u"Index iu"), 0u);
    EXPECT_EQ(CountLines(host, u"Virtual table vt (module fts3tokenize) is found"), 1u);
}

// The typed schema holds in UTF-8 what the writer needs, whatever the file's text encoding.
TEST_P(ScanEncodings, TypedSchemaHoldsColumnsAndOptionsInUtf8)
{
    const EncodingCase& c = GetParam();
    TempDir dir;
    const std::string path = dir.File("typed.sqlite");
    // A quoted column name with non-ASCII letters, a default with a blank in it, and both kinds of
    // generated column.
    MakeSqlite3Database(path,
                        {"CREATE TABLE g(a INTEGER PRIMARY KEY, \"b\xC3\xA9\" VARCHAR(10) DEFAULT 'x y', "
                         "c INT AS (a + 1) VIRTUAL, d AS (a * 2) STORED)",
                         "CREATE TABLE w(k TEXT PRIMARY KEY, v BLOB) WITHOUT ROWID"},
                        c.pageSize, c.encoding);
    HeadlessHost host;
    host.OpenAndScan(path);
    ASSERT_TRUE(host.frame->m_pEngine);
    const RecoveredSchema& schema = host.frame->m_pEngine->m_schema;
    // The flag records that the texts were converted from the file's UTF-16.
    EXPECT_EQ(schema.textsFromUtf16, std::string(c.encoding) != "UTF-8");
    ASSERT_EQ(schema.tables.size(), 2u);

    const RecoveredTable& g = schema.tables[0];
    EXPECT_EQ(g.TrimmedName(), "g");
    EXPECT_EQ(g.rootPage, RootPageOf(path, "g"));
    EXPECT_FALSE(g.withoutRowid || g.IsVirtual());
    EXPECT_EQ(g.PkMarker(), 10);
    // statement and fullStatement both start with the text; only the full one keeps the closing
    // ")".
    EXPECT_TRUE(g.statement.starts_with("CREATE TABLE g(a INTEGER PRIMARY KEY, \"b\xC3\xA9\"")) << g.statement;
    EXPECT_TRUE(g.fullStatement.ends_with("STORED)")) << g.fullStatement;
    // Names keep their quotes and defaults keep theirs. Only a, the INTEGER PRIMARY KEY, is a
    // row-id alias. d has no declared type.
    const struct
    {
        std::string name, declaredType, defaultTerm;
        GeneratedKind generated;
        bool rowidAlias;
    } columns[] = {{"a", "INTEGER", "", GeneratedKind::None, true},
                   {"\"b\xC3\xA9\"", "VARCHAR(10)", "'x y'", GeneratedKind::None, false},
                   {"c", "INT", "", GeneratedKind::Virtual, false},
                   {"d", "", "", GeneratedKind::Stored, false}};
    ASSERT_EQ(g.columns.size(), std::size(columns));
    for (std::size_t i = 0; i < g.columns.size(); ++i)
    {
        const RecoveredColumn& column = g.columns[i];
        EXPECT_EQ(column.name, columns[i].name) << i;
        EXPECT_EQ(column.declaredType, columns[i].declaredType) << i;
        EXPECT_EQ(column.defaultTerm, columns[i].defaultTerm) << i;
        EXPECT_EQ(column.generated, columns[i].generated) << i;
        EXPECT_EQ(column.rowidAlias, columns[i].rowidAlias) << i;
        // A column with no declared type, like d, still gets a mapped type.
        EXPECT_FALSE(column.mappedType.empty()) << i;
    }

    const RecoveredTable& w = schema.tables[1];
    EXPECT_TRUE(w.withoutRowid);
    EXPECT_EQ(w.PkMarker(), 0);
    EXPECT_EQ(w.rootPage, RootPageOf(path, "w"));
}

// UTF-8 at four page sizes and both UTF-16 byte orders, from 512 up to 65536.
INSTANTIATE_TEST_SUITE_P(Cases, ScanEncodings,
                         testing::Values(EncodingCase{"UTF-8", 512}, EncodingCase{"UTF-8", 1024},
                                         EncodingCase{"UTF-8", 4096}, EncodingCase{"UTF-8", 65536},
                                         EncodingCase{"UTF-16le", 512}, EncodingCase{"UTF-16le", 65536},
                                         EncodingCase{"UTF-16be", 512}, EncodingCase{"UTF-16be", 8192},
                                         EncodingCase{"UTF-16be", 65536}),
                         [](const testing::TestParamInfo<EncodingCase>& info) {
                             // gtest names allow only letters, digits and underscores, so
                             // "UTF-16le" with 512 becomes "UTF16le_512".
                             std::string name = info.param.encoding;
                             name.erase(std::remove(name.begin(), name.end(), '-'), name.end());
                             return name + "_" + std::to_string(info.param.pageSize);
                         });

// 1000 rows in ids 1..1000, text "row <id>": enough for several pages of any small page size.
std::vector<std::string> RowsTable()
{
    // r comes last, so the last pages of the file are leaves of r.
    return {"CREATE TABLE s(a, b)", "INSERT INTO s VALUES(1, 2)", "CREATE TABLE r(id INTEGER PRIMARY KEY, v TEXT)",
            "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x+1 FROM c WHERE x<1000) "
            "INSERT INTO r SELECT x, 'row ' || x FROM c"};
}

// Every previewed row of table r is a row of the original (id, "row <id>"); returns how many.
std::size_t CheckRowsOfR(HeadlessHost& host)
{
    // Returns 0 when the item is missing. EXPECT is used because a function that returns a value
    // cannot use ASSERT.
    const HTREEITEM item = host.FindItem(kItemTables, u" r");
    EXPECT_NE(item, 0u);
    if (!item)
        return 0;
    EXPECT_TRUE(host.Preview(item));
    const std::size_t rows = host.frame->m_pView->GetItemCount();
    for (std::size_t i = 0; i < rows; ++i)
    {
        const auto row = host.frame->m_pView->Row(i);
        EXPECT_EQ(row.size(), 2u);
        if (row.size() == 2)
        {
            // Column 0 is the id and column 1 must be "row " followed by it.
            EXPECT_EQ(row[1], u"row " + row[0]);
        }
    }
    return rows;
}

TEST(Scan, TruncatedFileIsReadUpToItsLastWholePage)
{
    TempDir dir;
    const std::string path = dir.File("cut.db");
    MakeSqlite3Database(path, RowsTable(), 1024);
    // Page count of the sound file, before the cut.
    const std::uint64_t pages = std::filesystem::file_size(path) / 1024;
    // Keeps all whole pages but the last, plus 300 bytes of it. With 10 pages: 9*1024+300 = 9516
    // bytes, logged as "ends 300 bytes into page 10 ... the 9 whole pages are".
    std::filesystem::resize_file(path, (pages - 1) * 1024 + 300);

    HeadlessHost host;
    host.OpenAndScan(path);
    EXPECT_EQ(CountLines(host, u"The file ends 300 bytes into page " + N(pages) +
                                   u": that partial page is not read, the " + N(pages - 1) + u" whole pages are"),
              1u);
    EXPECT_FALSE(host.dialogs.Saw(u"The Database page_size is invalid"));
    // One header per whole page; the partial page is not read.
    EXPECT_EQ(host.frame->m_pEngine->m_vBtreeHeaders.size(), pages - 1);
    EXPECT_EQ(host.Labels(kItemTables), (std::vector<std::u16string>{u" s", u" r"}));

    // The rows of the whole pages come back; the lost page is reported, not fatal.
    const std::size_t rows = CheckRowsOfR(host);
    // The rows on the lost last page are missing, so the count is below 1000 but above 900.
    EXPECT_GT(rows, 900u);
    EXPECT_LT(rows, 1000u);
    EXPECT_TRUE(host.dialogs.Saw(u"File is corrupted"));
    // The missing page is named once in the log.
    EXPECT_EQ(CountLines(host, u"File is corrupted (page " + N(pages) + u")"), 1u);
}

TEST(Scan, PagesWithAnUnknownTypeByteAreReportedOnceAndSkipped)
{
    for (const char* encoding : {"UTF-8", "UTF-16le"})
    {
        SCOPED_TRACE(encoding);
        TempDir dir;
        const std::string path = dir.File("garbage.db");
        MakeSqlite3Database(path, RowsTable(), 1024, encoding);
        // Two leaf pages of r get a type byte no page has.
        const std::uint64_t pages = std::filesystem::file_size(path) / 1024;
        // The last two pages, which are leaves of r because r is written last.
        const std::uint64_t first = pages - 1, second = pages;
        for (std::uint64_t page : {first, second})
            PatchFile(path, (page - 1) * 1024, "\x0F");

        HeadlessHost host;
        host.OpenAndScan(path);
        const auto boxes = BoxTexts(host);
        // The box is shown once, although two pages are damaged.
        EXPECT_EQ(std::count(boxes.begin(), boxes.end(), u"Error in page size or in file"), 1);
        EXPECT_EQ(boxes.back(), kCompleted);
        for (std::uint64_t page : {first, second})
            EXPECT_EQ(CountLines(host, u"Error in page size or in file (page " + N(page) +
                                           u": unknown page type 15, page skipped)"),
                      1u);
        // The pass went on to the last page and the schema walk ran.
        EXPECT_EQ(host.frame->m_pEngine->m_vBtreeHeaders.size(), pages);
        ExpectTreeListsTheSchema(host, path);
        // Only the type byte is damaged: the walk skips the pages as leaves, then finds their cells
        // intact and reads every row.
        EXPECT_EQ(CheckRowsOfR(host), 1000u);
        for (std::uint64_t page : {first, second})
        {
            EXPECT_EQ(CountLines(host, u"Page " + N(page) + u" is not a table page; it was skipped"), 1u);
            EXPECT_EQ(CountLinesStartingWith(host, u"Page " + N(page) + u" has lost its B-tree header: "), 1u);
        }
    }
}

TEST(Scan, HeaderBehindForeignBytes)
{
    TempDir dir;
    const std::string clean = dir.File("clean.db"), path = dir.File("carved.db");
    MakeSqlite3Database(clean, RowsTable(), 2048);
    // 512 bytes are put in front of a sound 2048-byte-page file.
    WriteFileBytes(path, std::string(512, '\x5A') + ReadFileBytes(clean));

    HeadlessHost host;
    host.OpenAndScan(path);
    // The scan finds the header at offset 512, and the tree and the rows come out as in the clean
    // file.
    EXPECT_EQ(host.frame->m_nHeaderOffset, 512u); // made the header's byte offset by the scan
    EXPECT_EQ(BoxTexts(host), std::vector<std::u16string>{kCompleted});
    ExpectTreeListsTheSchema(host, clean);
    EXPECT_EQ(CheckRowsOfR(host), 1000u);
}

TEST(Scan, InvalidPageSizeEndsTheScanWithItsMessage)
{
    TempDir dir;
    const std::string path = dir.File("size.db");
    MakeSqlite3Database(path, RowsTable(), 1024);
    // Offset 16 holds the page size as two big-endian bytes; 1000 is not a multiple of 512.
    PatchFile(path, 16, BigEndian16(1000)); // not a multiple of 512
    // No page tells another size (with sound pages the size is taken from them).
    PatchFile(path, 100, std::string(ReadFileBytes(path).size() - 100, 'x'));

    HeadlessHost host;
    host.OpenAndScan(path);
    const auto messages = host.dialogs.Messages();
    // Two boxes: the size error with its caption, then completion. The scan ends with no tables.
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[0].text, u"The Database page_size is invalid");
    EXPECT_EQ(messages[0].caption, u"File_Page_Size_Error");
    EXPECT_EQ(messages[1].text, kCompleted);
    EXPECT_TRUE(host.Labels(kItemTables).empty());
}

// Page 1's type and the type of its first child: an interior schema page above interior pages.
std::pair<int, int> SchemaTreeShape(const std::string& path, std::uint32_t pageSize)
{
    const std::string bytes = ReadFileBytes(path);
    const auto u8 = [&](std::size_t at) { return static_cast<unsigned char>(bytes[at]); };
    const int rootType = u8(100);
    const std::size_t cell = (u8(112) << 8) | u8(113);
    const std::uint32_t child = (u8(cell) << 24) | (u8(cell + 1) << 16) | (u8(cell + 2) << 8) | u8(cell + 3);
    return {rootType, u8(static_cast<std::size_t>(child - 1) * pageSize)};
}

// 300 tables, 150 indexes (one per even table) and a view make 451 schema rows, too many for two
// levels at 512 bytes.
std::vector<std::string> ManyObjects(int count)
{
    std::vector<std::string> sql;
    for (int i = 0; i < count; ++i)
    {
        const std::string n = std::to_string(i);
        sql.push_back("CREATE TABLE object_table_" + n + "(id INTEGER PRIMARY KEY, value_" + n + " TEXT)");
        if (i % 2 == 0)
            sql.push_back("CREATE INDEX object_index_" + n + " ON object_table_" + n + "(value_" + n + ")");
    }
    sql.push_back("CREATE VIEW last_view AS SELECT 1");
    return sql;
}

TEST(Scan, SchemaTreeWithInteriorPagesBelowPageOne)
{
    for (const char* encoding : {"UTF-8", "UTF-16le"})
    {
        SCOPED_TRACE(encoding);
        TempDir dir;
        const std::string path = dir.File("many.db");
        MakeSqlite3Database(path, ManyObjects(300), 512, encoding);
        // 5 is the file format's interior table page type, so both page 1 and its first child are
        // interior.
        ASSERT_EQ(SchemaTreeShape(path, 512), std::make_pair(5, 5)); // three levels at least

        HeadlessHost host;
        host.OpenAndScan(path);
        EXPECT_EQ(BoxTexts(host), std::vector<std::u16string>{kCompleted});
        EXPECT_EQ(host.Labels(kItemTables).size(), 300u);
        ExpectTreeListsTheSchema(host, path);
    }
}

TEST(Scan, SchemaPageReachedTwiceIsEnteredOnce)
{
    TempDir dir;
    const std::string path = dir.File("loop.db");
    MakeSqlite3Database(path, ManyObjects(300), 512);
    // Names taken while the library can still read the file.
    const auto all = ListedNames(path, "table"); // before the damage: the library cannot read it after
    // Page 1's right-most child pointer is made the same as its first child's: that page is entered
    // once, the right-most subtree is lost.
    const std::string bytes = ReadFileBytes(path);
    const std::size_t firstCell = (static_cast<unsigned char>(bytes[112]) << 8) | static_cast<unsigned char>(bytes[113]);
    // Offset 108 is the right-most child pointer in page 1's interior header. Copying the first
    // cell's four bytes over it makes both point to one child.
    PatchFile(path, 108, bytes.substr(firstCell, 4));
    // Only the low two bytes of the child number are read; the page numbers of this small file fit
    // in them.
    const std::uint32_t shared = (static_cast<unsigned char>(bytes[firstCell + 2]) << 8) |
                                 static_cast<unsigned char>(bytes[firstCell + 3]);

    HeadlessHost host;
    host.OpenAndScan(path);
    const auto boxes = BoxTexts(host);
    // One box, with the page number in the log.
    EXPECT_EQ(std::count(boxes.begin(), boxes.end(), kContentNotProper), 1);
    EXPECT_EQ(CountLines(host, kContentNotProper + u" (schema page 1: page " + N(shared) +
                                   u" is reached a second time and skipped)"),
              1u);
    // The objects of the lost subtree are missing; all others are listed, in order.
    const auto tables = TreeNames(host, kItemTables);
    EXPECT_GT(tables.size(), 50u);
    ASSERT_LT(tables.size(), all.size());
    // The lost subtree is the right-most one, so the tables still listed are the first ones of the
    // original order.
    EXPECT_EQ(tables, std::vector<std::string>(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(tables.size())));
}

TEST(Scan, TableColumnsConstraintsRowIdColumnsAndRepeatedLabels)
{
    TempDir dir;
    const std::string path = dir.File("tables.db");
    MakeSqlite3Database(
        path,
        {"CREATE TABLE tc(id INTEGER NOT NULL PRIMARY KEY, uniqueid INTEGER, checksum TEXT, "
         "checkpoint INT CHECK (checkpoint > (1 + (2 * 3))), amount DECIMAL(10,2) DEFAULT 0, "
         "CONSTRAINT u UNIQUE (uniqueid, checksum), CHECK (amount >= (0)), FOREIGN KEY (uniqueid) REFERENCES tp(a))",
         "CREATE TABLE tp(a INTEGER, b TEXT, PRIMARY KEY(a, b))",
         "CREATE TABLE tk(k INTEGER, v, PRIMARY KEY(k))",
         "CREATE TABLE tt(t TEXT PRIMARY KEY, d INTEGER)", "CREATE TABLE td(d INTEGER PRIMARY KEY DESC, e)",
         "CREATE TABLE [bracket name]([first col] INTEGER PRIMARY KEY, \"second\" BLOB)",
         "CREATE TABLE ta(x, y)", "CREATE TABLE tb(x)"},
        1024);
    std::map<std::string, std::u16string> root;
    // Root pages are read from the library before the schema is edited.
    for (const MasterRow& o : MasterRows(path))
        root[o.name] = N(o.root);
    {
        // A second row labelled like the first (a damaged or hand-edited schema).
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
        // tb's text becomes "CREATE TABLE ta(z)", so two schema rows give the table name ta while
        // their root pages differ.
        ASSERT_EQ(sqlite3_exec(db, "PRAGMA writable_schema=ON; "
                                   "UPDATE sqlite_master SET sql='CREATE TABLE ta(z)' WHERE name='tb'",
                               nullptr, nullptr, nullptr),
                  SQLITE_OK);
        sqlite3_close(db);
    }

    HeadlessHost host;
    host.OpenAndScan(path);
    const auto& e = *host.frame->m_pEngine;
    // tk's one-column INTEGER key is a row id. tp's two-column key and tt's TEXT key are not, and
    // neither is td's DESC key. tc's constraints are not columns, so it has 5. Brackets and quotes
    // stay on names.
    EXPECT_EQ(TableDescriptors(e.m_schema),
              (std::vector<std::u16string>{
                  u"tc+id< P.K >~uniqueid~checksum~checkpoint~amount~#" + root["tc"],
                  u"tp+a~b~#" + root["tp"],
                  u"tk+k< P.K >~v~#" + root["tk"], // PRIMARY KEY(k) over one INTEGER column: k is the row id
                  u"tt+t~d~#" + root["tt"],
                  u"td+d~e~#" + root["td"], // INTEGER PRIMARY KEY DESC is no row id
                  u"[bracket name]+[first col]< P.K >~\"second\"~#" + root["bracket name"],
                  u"ta+x~y~#" + root["ta"],
                  u"ta+z~#" + root["tb"],
              }));
    // The tc text runs to the table's closing parenthesis, constraints included.
    const std::vector<std::string> tableSql = TableSql(e.m_schema);
    ASSERT_FALSE(tableSql.empty());
    EXPECT_TRUE(tableSql[0].ends_with("REFERENCES tp(a)")) << tableSql[0];
    EXPECT_EQ(ColumnTypes(e.m_schema)[0].size(), 5u);
    // The generated statement puts brackets around names.
    EXPECT_EQ(CreateStatements(e.m_schema)[1].rfind(u"create Table [tp] ( [a] ", 0), 0u);
    // Two tables of the same label: one item, carrying the later table.
    EXPECT_EQ(host.Labels(kItemTables),
              (std::vector<std::u16string>{u" tc", u" tp", u" tk", u" tt", u" td", u" [bracket name]", u" ta"}));
    // The two ta tables share one item, which carries entry 7, the later one. The map lists 7,
    // then 6.
    EXPECT_EQ(ItemData(host, kItemTables).back(), 7);
    EXPECT_EQ(host.frame->m_mapTables[u" ta"], (std::vector<int>{7, 6}));
    EXPECT_EQ(BoxTexts(host), std::vector<std::u16string>{kCompleted});
}

TEST(Scan, DamagedSchemaRowsAreReportedAndSkipped)
{
    TempDir dir;
    const std::string path = dir.File("rows.db");
    MakeSqlite3Database(path,
                        {"CREATE TABLE a(x)", "CREATE TABLE b(x)", "CREATE TABLE c(x)", "CREATE TABLE d(x, y)",
                         "CREATE INDEX ia ON a(x)", "CREATE VIEW e AS SELECT 1", "CREATE TABLE f(x)"},
                        1024);
    // b and c lose their keyword, d its column list; the others stay sound.
    PatchFile(path, FindInFile(path, "CREATE TABLE b("), "XXXXXX");
    PatchFile(path, FindInFile(path, "CREATE TABLE c("), "CREATE XXXXX");
    const std::size_t d = FindInFile(path, "CREATE TABLE d(");
    PatchFile(path, d + 14, " ");

    HeadlessHost host;
    host.OpenAndScan(path);
    // One box per kind of message: b and c share the first.
    EXPECT_EQ(BoxTexts(host), (std::vector<std::u16string>{u"Endian descriptor is corrupted or file is corrupted",
                                                           u"File is corrupted", kCompleted}));
    // Cells count from 0, so cells 1, 2 and 3 are b, c and d.
    EXPECT_EQ(CountLines(host, u"Endian descriptor is corrupted or file is corrupted (schema page 1, cell 1)"), 1u);
    EXPECT_EQ(CountLines(host, u"Endian descriptor is corrupted or file is corrupted (schema page 1, cell 2)"), 1u);
    EXPECT_EQ(CountLines(host, u"File is corrupted (schema page 1, cell 3)"), 1u);
    EXPECT_EQ(host.Labels(kItemTables), (std::vector<std::u16string>{u" a", u" f"}));
    EXPECT_EQ(host.Labels(kItemIndexes), std::vector<std::u16string>{u" ia ON a"});
    EXPECT_EQ(host.Labels(kItemViews), std::vector<std::u16string>{u" e"});
    // All 7 row texts are kept, damaged ones included.
    EXPECT_EQ(RecordTexts(host.frame->m_pEngine->m_schema).size(), 7u);

    // A second scan of the same file shows its boxes again: the once-rule holds per scan.
    host.dialogs.ClearMessages();
    host.OpenAndScan(path);
    // The rule that a box is shown once is reset for the new scan.
    EXPECT_EQ(BoxTexts(host).size(), 3u);
}

TEST(Scan, SchemaCellOutsideItsPageGivesNoTextAndTheWalkGoesOn)
{
    TempDir dir;
    const std::string path = dir.File("cell.db");
    MakeSqlite3Database(path, {"CREATE TABLE a(x)", "CREATE TABLE b(x)", "CREATE TABLE c(x)"}, 1024);
    // Page 1 is a leaf: its second cell pointer is made to point past the page.
    PatchFile(path, 108 + 2, BigEndian16(1030));

    HeadlessHost host;
    host.OpenAndScan(path);
    EXPECT_EQ(BoxTexts(host), (std::vector<std::u16string>{u"Error in reading", kCompleted}));
    EXPECT_EQ(CountLinesStartingWith(host, u"Error in reading (schema page 1, cell 1: "), 1u);
    EXPECT_EQ(host.Labels(kItemTables), (std::vector<std::u16string>{u" a", u" c"}));
}

} // namespace

namespace {

// Overflow pages of the schema table, chain by chain in tree order.
std::vector<std::uint32_t> SchemaOverflowPages(const std::string& path)
{
    // dbstat lists every page with its owner and kind. Ordering by path keeps each chain's pages
    // in order and the chains in tree order.
    sqlite3* db = nullptr;
    sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt* s = nullptr;
    sqlite3_prepare_v2(db, "SELECT pageno FROM dbstat WHERE name='sqlite_schema' AND pagetype='overflow' ORDER BY path",
                       -1, &s, nullptr);
    std::vector<std::uint32_t> pages;
    while (sqlite3_step(s) == SQLITE_ROW)
        pages.push_back(static_cast<std::uint32_t>(sqlite3_column_int(s, 0)));
    sqlite3_finalize(s);
    sqlite3_close(db);
    return pages;
}

TEST(Scan, BrokenOverflowChainsOfSchemaTextsCostThoseRowsOnly)
{
    TempDir dir;
    const std::string path = dir.File("overflow.db");
    std::string second = LongTable(40);
    second.replace(second.find("long_t"), 6, "long_u");
    // 512-byte pages make each 40-column text overflow. long_u is the same text with the name
    // changed, so both need the same number of overflow pages.
    MakeSqlite3Database(path, {"CREATE TABLE a(x)", LongTable(40), second, "CREATE TABLE z(x)"}, 512);
    const auto overflow = SchemaOverflowPages(path);
    ASSERT_GE(overflow.size(), 6u);
    // long_t: the cell's first overflow page number becomes 0. long_u: its second overflow page leads
    // back to its first.
    const std::string bytes = ReadFileBytes(path);
    const std::size_t text = FindInFile(path, "CREATE TABLE long_t(");
    // The first overflow page number is searched for after the start of long_t's text, where the
    // cell's pointer follows its local part.
    const std::size_t pointer = bytes.find(BigEndian32(overflow[0]), text);
    ASSERT_EQ(pointer / 512, text / 512); // on the text's own page
    // Page 0 in the pointer makes the chain end early.
    PatchFile(path, pointer, BigEndian32(0));
    const std::size_t chainStart = overflow.size() / 2; // both texts take the same number of pages
    // The first four bytes of an overflow page give the next page. Pointing long_u's second page
    // back at its first page makes the chain loop.
    PatchFile(path, static_cast<std::uint64_t>(overflow[chainStart + 1] - 1) * 512, BigEndian32(overflow[chainStart]));

    HeadlessHost host;
    host.OpenAndScan(path);
    // Both chain errors share one box.
    EXPECT_EQ(BoxTexts(host), (std::vector<std::u16string>{u"Error in reading", kCompleted}));
    const auto lines = host.LogLines();
    const auto ending = [&](std::u16string_view end) {
        return std::count_if(lines.begin(), lines.end(), [&](const std::u16string& l) {
            return l.rfind(u"Error in reading (schema page ", 0) == 0 && l.ends_with(end);
        });
    };
    EXPECT_EQ(ending(u": the overflow chain ends early)"), 1);
    EXPECT_EQ(ending(u": the overflow chain loops)"), 1);
    // Only the two long tables are lost; a and z are listed.
    EXPECT_EQ(host.Labels(kItemTables), (std::vector<std::u16string>{u" a", u" z"}));
}

} // namespace

namespace {

TEST(Scan, OnePageDatabaseWithoutObjects)
{
    TempDir dir;
    const std::string path = dir.File("one.db");
    // Setting user_version writes only the header, so the file is a single 1024-byte page.
    MakeSqlite3Database(path, {"PRAGMA user_version=7"}, 1024);
    ASSERT_EQ(std::filesystem::file_size(path), 1024u);
    HeadlessHost host;
    std::vector<std::uint64_t> positions;
    // Records every progress position the scan sets.
    const int id = host.frame->m_wndProgress.AddObserver([&] { positions.push_back(host.frame->m_wndProgress.Pos()); });
    host.OpenAndScan(path);
    host.frame->m_wndProgress.RemoveObserver(id);
    const auto& headers = host.frame->m_pEngine->m_vBtreeHeaders;
    ASSERT_EQ(headers.size(), 1u);
    // 13 is the file format's leaf table page type, found at offset 100, after the database
    // header.
    EXPECT_EQ(headers[0].type, 13); // read behind the database header
    EXPECT_EQ(headers[0].cellCount, 0);
    // The page pass reached position 1, its single step.
    EXPECT_NE(std::find(positions.begin(), positions.end(), 1u), positions.end()); // the page pass's one step
    EXPECT_EQ(BoxTexts(host), std::vector<std::u16string>{kCompleted});
    EXPECT_TRUE(host.Labels(kItemTables).empty());
}

} // namespace
