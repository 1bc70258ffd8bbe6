// Virtual tables of a SQLite 3 file: taken apart by the scan, listed with the tables, previewed as
// their columns alone, and made again in the repaired database when their module is built into the
// library, with the rows of their shadow tables moved into them; the statement guard lets a virtual
// table's creation do that and nothing more.
#include "engine/v3/RecoverySupport.h"

#include "engine/GuardedConnection.h"
#include "engine/v3/VirtualTableAnalysis.h"
#include "platform/TextConvert.h"
#include "process/CMainFrame.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sqlite3.h>
#include <stdexcept>

using namespace varnel;
using namespace varnel::test;

namespace {

// An R*Tree of 600 boxes in several levels of nodes (on 1024-byte pages its nodes are smaller than the
// repaired database would make them), FTS4 and FTS5 tables whose indexes hold more than one segment (a
// delete and a later insert), and plain tables around them.
std::vector<std::string> Schema()
{
    return {
        "CREATE TABLE plain(id INTEGER PRIMARY KEY, v TEXT)",
        "INSERT INTO plain VALUES(1, 'one'), (2, 'two')",
        "CREATE VIRTUAL TABLE coordinates USING rtree(id, minX, maxX, minY, maxY)",
        "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c WHERE x < 600) "
        "INSERT INTO coordinates SELECT x, x * 1.5, x * 1.5 + 3, x % 10, x % 10 + 1 FROM c",
        "CREATE VIRTUAL TABLE notes USING fts4(title, body, tokenize=porter)",
        "INSERT INTO notes VALUES('apples', 'red apple pie'), ('pears', 'green pear tart'), "
        "('mixed', 'apple and pear crumble')",
        "DELETE FROM notes WHERE title = 'pears'",
        "INSERT INTO notes VALUES('more', 'baked apples with pears')",
        "CREATE VIRTUAL TABLE docs USING fts5(body, tag UNINDEXED)",
        "INSERT INTO docs VALUES('the quick brown fox', 'a'), ('jumps over the lazy dog', 'b')",
        "INSERT INTO docs VALUES('quick quick dog', 'c')",
        "DELETE FROM docs WHERE tag = 'a'",
        "CREATE TABLE after_t(x)",
        "INSERT INTO after_t VALUES(42)",
    };
}

// Queries answered through the virtual tables (and the plain tables beside them).
const std::vector<std::string> kQueries = {
    "SELECT id FROM coordinates WHERE minX >= 100 AND maxX <= 130 AND minY >= 5 ORDER BY id",
    "SELECT count(*), sum(id) FROM coordinates",
    "SELECT rtreecheck('coordinates')",
    "SELECT rowid, title FROM notes WHERE notes MATCH 'apple' ORDER BY rowid",
    "SELECT rowid FROM notes WHERE body MATCH 'pear*' ORDER BY rowid",
    "SELECT rowid, tag FROM docs WHERE docs MATCH 'quick' ORDER BY rowid",
    "SELECT rowid FROM docs WHERE docs MATCH 'dog NOT lazy' ORDER BY rowid",
    "SELECT * FROM plain ORDER BY id",
    "SELECT * FROM after_t",
};

// Rows of a query on a new connection, each as its values joined by "|"; throws on an error.
std::vector<std::string> Query(const std::string& path, const std::string& sql)
{
    sqlite3* db = nullptr;
    sqlite3_open(path.c_str(), &db);
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK)
    {
        const std::string error = sqlite3_errmsg(db);
        sqlite3_close(db);
        throw std::runtime_error(sql + ": " + error);
    }
    std::vector<std::string> rows;
    int rc = SQLITE_ROW;
    while ((rc = sqlite3_step(stmt)) == SQLITE_ROW)
    {
        std::string row;
        for (int i = 0; i < sqlite3_column_count(stmt); ++i)
        {
            const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, i));
            row += (i ? "|" : "") + std::string(text ? text : "NULL");
        }
        rows.push_back(row);
    }
    const std::string error = rc == SQLITE_DONE ? "" : sqlite3_errmsg(db);
    sqlite3_finalize(stmt);
    sqlite3_close(db);
    if (!error.empty())
        throw std::runtime_error(sql + ": " + error);
    return rows;
}

// Runs statements on a new connection; the first error, empty when all ran.
std::string Exec(const std::string& path, const std::string& sql)
{
    sqlite3* db = nullptr;
    sqlite3_open(path.c_str(), &db);
    char* err = nullptr;
    const int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &err);
    std::string error = rc == SQLITE_OK ? "" : (err ? err : sqlite3_errstr(rc));
    sqlite3_free(err);
    sqlite3_close(db);
    return error;
}

std::vector<std::string> SortedObjects(const std::string& path)
{
    std::vector<std::string> objects;
    for (const MasterRow& o : MasterRows(path))
        objects.push_back(o.type + " " + o.name + " " + o.sql);
    std::sort(objects.begin(), objects.end());
    return objects;
}

bool Logged(const HeadlessHost& host, const std::u16string& line)
{
    const auto lines = host.LogLines();
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

std::vector<std::string> ErrorLines(const HeadlessHost& host)
{
    std::vector<std::string> errors;
    for (const std::u16string& line : host.LogLines())
        if (line.rfind(u"Error", 0) == 0)
            errors.push_back(Utf16ToUtf8(line));
    return errors;
}

struct EncodingCase
{
    const char* encoding;
    int pageSize; // the repaired database gets the library's default page size, not this one
};

void PrintTo(const EncodingCase& c, std::ostream* os) { *os << c.encoding << "_" << c.pageSize; }

class VirtualTableSave : public testing::TestWithParam<EncodingCase>
{
};

TEST_P(VirtualTableSave, BuiltInModulesAnswerQueriesAsTheOriginalDid)
{
    TempDir dir;
    const std::string source = dir.File("v.db"), repaired = dir.File("Repaired_v.db");
    MakeSqlite3Database(source, Schema(), GetParam().pageSize, GetParam().encoding);
    for (const std::string& sql : kQueries)
        ASSERT_FALSE(Query(source, sql).empty()) << sql;

    HeadlessHost host;
    host.OpenAndScan(source);
    std::vector<std::string> listed;
    for (const std::u16string& label : host.Labels(kItemTables))
        listed.push_back(LabelName(Utf16ToUtf8(label)));
    EXPECT_EQ(listed, ListedNames(source, "table"));

    // A virtual table previews as its columns, without rows (they live in its shadow tables).
    CMainFrame& f = *host.frame;
    const std::vector<std::pair<std::u16string, std::size_t>> columnCounts = {
        {u" coordinates ", 5}, {u" notes ", 2}, {u" docs ", 2}};
    for (const auto& [label, columns] : columnCounts)
    {
        ASSERT_TRUE(host.Preview(host.FindItem(kItemTables, label)));
        EXPECT_EQ(f.m_pView->ColumnCount(), columns) << Utf16ToUtf8(label);
        EXPECT_EQ(f.m_pView->GetItemCount(), 0u);
    }

    ASSERT_TRUE(host.SaveAll());
    EXPECT_EQ(ErrorLines(host), std::vector<std::string>{});
    for (const char16_t* line : {u"Virtual table coordinates (module rtree) was re-created",
                                 u"Virtual table notes (module fts4) was re-created",
                                 u"Virtual table docs (module fts5) was re-created"})
        EXPECT_TRUE(Logged(host, line)) << Utf16ToUtf8(line);
    // Each shadow table once, made by its virtual table: the same schema as the original's.
    EXPECT_EQ(SortedObjects(repaired), SortedObjects(source));

    for (const std::string& sql : kQueries)
        EXPECT_EQ(Query(repaired, sql), Query(source, sql)) << sql;
    EXPECT_EQ(Query(repaired, "PRAGMA integrity_check"), std::vector<std::string>{"ok"});
    EXPECT_EQ(Exec(repaired, "INSERT INTO notes(notes) VALUES('integrity-check');"
                             "INSERT INTO docs(docs) VALUES('integrity-check')"),
              "");
    // The tables go on working: new rows join the recovered ones (an R*Tree keeps its node size).
    EXPECT_EQ(Exec(repaired, "INSERT INTO coordinates VALUES(1000, 120, 121, 7, 8);"
                             "INSERT INTO docs VALUES('another quick one', 'd')"),
              "");
    EXPECT_EQ(Query(repaired, "SELECT rtreecheck('coordinates')"), std::vector<std::string>{"ok"});
    EXPECT_EQ(Query(repaired, "SELECT count(*) FROM coordinates WHERE minX >= 100 AND maxX <= 130"),
              std::vector<std::string>{"19"});
    EXPECT_EQ(Query(repaired, "SELECT DISTINCT length(data) FROM coordinates_node"),
              Query(source, "SELECT DISTINCT length(data) FROM coordinates_node"));
    EXPECT_EQ(Query(repaired, "SELECT tag FROM docs WHERE docs MATCH 'quick' ORDER BY rowid"),
              (std::vector<std::string>{"c", "d"}));
}

INSTANTIATE_TEST_SUITE_P(Cases, VirtualTableSave,
                         testing::Values(EncodingCase{"UTF-8", 1024}, EncodingCase{"UTF-16le", 8192}),
                         [](const testing::TestParamInfo<EncodingCase>& info) {
                             std::string name = info.param.encoding;
                             name.erase(std::remove(name.begin(), name.end(), '-'), name.end());
                             return name + "_" + std::to_string(info.param.pageSize);
                         });

TEST(VirtualTableSave, ATickedVirtualTableBringsItsShadowTablesAlong)
{
    TempDir dir;
    const std::string source = dir.File("v.db"), repaired = dir.File("Repaired_v.db");
    MakeSqlite3Database(source, Schema(), 1024);
    HeadlessHost host;
    host.OpenAndScan(source);
    CXHtmlTree& tree = *host.frame->m_pObjectsTree;
    // The R*Tree alone, and a shadow table of the full-text table without that table: a plain table.
    tree.SetCheck(host.FindItem(kItemTables, u" coordinates "), true);
    tree.SetCheck(host.FindItem(kItemTables, u" 'notes_content'"), true);
    ASSERT_TRUE(host.Save());

    EXPECT_EQ(ErrorLines(host), std::vector<std::string>{});
    EXPECT_EQ(TableNames(repaired), (std::vector<std::string>{"coordinates", "coordinates_rowid", "coordinates_node",
                                                              "coordinates_parent", "notes_content"}));
    EXPECT_EQ(Query(repaired, kQueries[0]), Query(source, kQueries[0]));
    EXPECT_EQ(ReadTable(repaired, "notes_content"), ReadTable(source, "notes_content"));
}

TEST(VirtualTableSave, OtherModulesKeepTheirShadowTablesAsPlainTables)
{
    TempDir dir;
    const std::string source = dir.File("m.db"), repaired = dir.File("Repaired_m.db");
    // A module the library lacks: a full-text table renamed to one, its shadow tables left as they are.
    MakeSqlite3Database(source,
                        {"CREATE VIRTUAL TABLE ext USING fts5(body)", "INSERT INTO ext VALUES('kept words')",
                         "CREATE VIRTUAL TABLE tok USING fts3tokenize(simple)", "CREATE TABLE plain(a)",
                         "INSERT INTO plain VALUES(7)", "PRAGMA writable_schema=ON",
                         "UPDATE sqlite_master SET sql = 'CREATE VIRTUAL TABLE ext USING mymodule(body)' "
                         "WHERE name = 'ext'"},
                        1024);
    HeadlessHost host;
    host.OpenAndScan(source);
    ASSERT_NE(host.FindItem(kItemTables, u" ext "), 0u);
    ASSERT_TRUE(host.SaveAll());

    EXPECT_TRUE(Logged(host, u"Virtual table ext (module mymodule) was not re-created: its module is not available; "
                             u"its shadow tables are kept as plain tables"));
    EXPECT_TRUE(Logged(host, u"Virtual table tok (module fts3tokenize) was not re-created: its module is not "
                             u"available; its shadow tables are kept as plain tables"));
    EXPECT_EQ(TableNames(repaired), (std::vector<std::string>{"ext_data", "ext_idx", "ext_content", "ext_docsize",
                                                              "ext_config", "plain"}));
    for (const std::string& table : TableNames(repaired))
        EXPECT_EQ(ReadTable(repaired, table), ReadTable(source, table)) << table;
    EXPECT_EQ(ErrorLines(host), std::vector<std::string>{});
}

struct GuardCase
{
    const char* sql;
    const char* name; // the table the statement must make
    bool runs;
};

TEST(VirtualTableGuard, CreatesOnlyTheNamedTableWithABuiltInModule)
{
    TempDir dir;
    const std::string path = dir.File("g.db");
    const std::vector<GuardCase> cases = {
        {"CREATE VIRTUAL TABLE other USING rtree(id, a, b)", "boxes", false},
        {"CREATE VIRTUAL TABLE tok USING fts3tokenize(simple)", "tok", false},
        {"CREATE VIRTUAL TABLE m USING nosuchmodule(a)", "m", false},
        {"CREATE VIRTUAL TABLE temp.t5 USING fts5(a)", "t5", false},
        {"CREATE VIRTUAL TABLE t5 USING fts5(a); DROP TABLE plain", "t5", false},
        {"CREATE TABLE t5(a)", "t5", false},
        {"CREATE VIRTUAL TABLE \"Box es\" USING RTREE(id, a, b)", "box ES", true},
        {"CREATE VIRTUAL TABLE f4 USING fts4(a, b, tokenize=porter)", "f4", true},
        {"CREATE VIRTUAL TABLE t5 USING fts5(a)", "t5", true},
    };
    GuardedConnection db;
    std::string error;
    ASSERT_TRUE(db.Open(path, error)) << error;
    ASSERT_TRUE(db.ExecTrusted("CREATE TABLE plain(a)", error)) << error;
    for (const GuardCase& c : cases)
    {
        SCOPED_TRACE(c.sql);
        error.clear();
        EXPECT_EQ(db.CreateVirtualTable(c.sql, c.name, error), c.runs) << error;
    }
    // Without a table to make, the kind allows nothing.
    EXPECT_FALSE(db.ExecRecovered("CREATE VIRTUAL TABLE z USING fts5(a)", RecoveredStatementKind::CreateVirtualTable,
                                  error));
    EXPECT_EQ(db.ShadowTablesOf("T5"),
              (std::vector<std::string>{"t5_data", "t5_idx", "t5_content", "t5_docsize", "t5_config"}));

    // Recovered rows may go into those shadow tables, and only while they are writable.
    const auto insert = [&](const std::string& sql) {
        sqlite3_stmt* stmt = db.PrepareRecovered(sql, RecoveredStatementKind::Insert, error);
        if (!stmt)
            return std::string("refused");
        const int rc = sqlite3_step(stmt);
        sqlite3_finalize(stmt);
        return std::string(rc == SQLITE_DONE ? "done" : "failed");
    };
    EXPECT_NE(insert("INSERT INTO t5_content VALUES(5, 'x')"), "done"); // defensive mode
    db.SetShadowTablesWritable(true);
    EXPECT_EQ(insert("INSERT INTO t5_content VALUES(5, 'x')"), "done");
    EXPECT_EQ(insert("INSERT INTO plain VALUES(1)"), "refused");
    EXPECT_EQ(insert("INSERT INTO sqlite_master VALUES('table', 'z', 'z', 0, '')"), "refused");
    db.SetShadowTablesWritable(false);
    db.Close();

    std::vector<std::string> tables;
    for (const MasterRow& o : MasterRows(path))
        if (o.type == "table" && o.root == 0)
            tables.push_back(o.name);
    EXPECT_EQ(tables, (std::vector<std::string>{"Box es", "f4", "t5"}));
}

TEST(VirtualTableAnalysis, NameModuleStatementAndColumns)
{
    struct Case
    {
        std::string text;
        AnalysisResult result;
        std::string namePart, module, statement;
        std::vector<std::u16string> columns;
    };
    const std::vector<Case> cases = {
        {"CREATE VIRTUAL TABLE c USING rtree(id, minX, maxX, +aux)", AnalysisResult::Done, "c ", "rtree",
         "CREATE VIRTUAL TABLE c USING rtree(id, minX, maxX, +aux)", {u"id", u"minX", u"maxX", u"aux"}},
        // Options are no columns; what follows the arguments is not part of the statement.
        {"CREATE VIRTUAL TABLE IF NOT EXISTS \"my t\"\nUSING fts4(a TEXT, tokenize=porter, prefix='2') junk",
         AnalysisResult::Done, "\"my t\"\n", "fts4", "CREATE VIRTUAL TABLE IF NOT EXISTS \"my t\"\nUSING fts4(a TEXT, "
         "tokenize=porter, prefix='2')", {u"a"}},
        {"CREATE VIRTUAL TABLE main.d USING \"fts5\"(body, tag UNINDEXED, tokenize = 'porter')", AnalysisResult::Done,
         "main.d ", "fts5", "CREATE VIRTUAL TABLE main.d USING \"fts5\"(body, tag UNINDEXED, tokenize = 'porter')",
         {u"body", u"tag"}},
        // Another module's arguments say nothing the scan can use; a module may have none.
        {"CREATE VIRTUAL TABLE k USING mymodule(x, y)", AnalysisResult::Done, "k ", "mymodule",
         "CREATE VIRTUAL TABLE k USING mymodule(x, y)", {}},
        {"CREATE VIRTUAL TABLE k USING mymodule", AnalysisResult::Done, "k ", "mymodule",
         "CREATE VIRTUAL TABLE k USING mymodule", {}},
        // Damaged texts: the scan reports them.
        {"CREATE VIRTUAL TABLE k USING rtree(id, a", AnalysisResult::RunsPastText, {}, {}, {}, {}},
        {"CREATE VIRTUAL TABLE k rtree(id)", AnalysisResult::RunsPastText, {}, {}, {}, {}},
        {"CREATE VIRTUAL TABLE ", AnalysisResult::RunsPastText, {}, {}, {}, {}},
    };
    constexpr std::size_t kKeywordLength = 20;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.text);
        const auto a = AnalyseVirtualTable(std::string_view(c.text), 0, kKeywordLength);
        EXPECT_EQ(a.result, c.result);
        if (c.result != AnalysisResult::Done)
            continue;
        EXPECT_EQ(a.namePart, c.namePart);
        EXPECT_EQ(Utf16ToUtf8(a.module), c.module);
        EXPECT_EQ(a.statement, c.statement);
        std::vector<std::u16string> columns;
        for (const AnalysedColumn& column : a.columns)
            columns.push_back(column.name);
        EXPECT_EQ(columns, c.columns);
        // The UTF-16 path reads the same.
        const auto w = AnalyseVirtualTable(std::u16string_view(Utf8ToUtf16(c.text)), 0, kKeywordLength);
        EXPECT_EQ(w.result, c.result);
        EXPECT_EQ(Utf16ToUtf8(w.statement), c.statement);
        EXPECT_EQ(w.columns.size(), c.columns.size());
    }
}

} // namespace
