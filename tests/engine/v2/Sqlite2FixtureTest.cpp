// The shared SQLite 2.1 fixtures (real files written by a SQLite 2 engine) scanned, previewed and saved
// headless, each compared with the .dump.sql the SQLite 2 engine printed for it.
#include "engine/RecoveredSchemaLists.h"
#include "engine/v2/Sqlite2TestSupport.h"
#include "engine/v2/sqlite_ver2.h"
#include "platform/TextConvert.h"
#include "engine/TableDescriptor.h"
#include "support/HeadlessHost.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <sqlite3.h>

using namespace varnel;
using namespace varnel::test;

namespace {

// Matches whole lines only, so a log line that merely contains the text does not count.
bool HasLine(const std::vector<std::u16string>& lines, const std::u16string& line)
{
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// Takes its vector by value and sorts the copy, for comparing label lists whose order is not under
// test.
std::vector<std::u16string> Sorted(std::vector<std::u16string> v)
{
    std::sort(v.begin(), v.end());
    return v;
}

// A fixture copied into a temporary folder (the save writes beside the source) and scanned there.
struct ScannedFixture
{
    // Members start in declaration order (dir, path, dump, host), so dir exists before path calls
    // dir.File, and host is built before the body copies the fixture and scans the copy.
    explicit ScannedFixture(const std::string& name)
        : path(dir.File(name + ".db")), dump(LoadDump(Sqlite2FixturePath(name + ".dump.sql")))
    {
        std::filesystem::copy_file(Sqlite2FixturePath(name + ".db"), path);
        host.OpenAndScan(path);
    }

    // Dereferences the frame's engine with no check, so it is only used after the constructor's
    // scan.
    const sqlite_base& Engine() const { return *host.frame->m_pEngine; }

    // Descriptor of the table whose tree label is label.
    std::u16string Descriptor(const std::u16string& label) const
    {
        // The tree item's data is an index into the engine's recovered tables; a negative or
        // out-of-range index gives an empty descriptor instead of reading past the vector.
        const HTREEITEM item = host.FindItem(kItemTables, label);
        const std::intptr_t index = host.frame->m_pObjectsTree->GetItemData(item);
        const std::vector<RecoveredTable>& tables = Engine().m_schema.tables;
        return index >= 0 && static_cast<std::size_t>(index) < tables.size()
                   ? TableDescriptorOf(tables[static_cast<std::size_t>(index)])
                   : std::u16string();
    }

    // Prefixes "Repaired_" to the copy's file name in the same folder, e.g. basic.db gives
    // Repaired_basic.db beside it.
    std::string RepairedPath() const { return dir.File("Repaired_" + std::filesystem::path(path).filename().string()); }

    // Declared before path on purpose: path's initializer calls dir.File.
    TempDir dir;
    std::string path;
    Sqlite3Ptr dump;
    HeadlessHost host;
};

// A float gives its real directly; an integer or a text is read from its text with strtod and
// counts only if every character is consumed, e.g. "12" gives 12 but "12abc" fails.
bool AsNumber(const StoredValue& v, double& out)
{
    // The comma operator stores the value and then yields true.
    if (v.type == SQLITE_FLOAT)
        return out = v.real, true;
    if (v.type != SQLITE_INTEGER && v.type != SQLITE_TEXT)
        return false;
    char* end = nullptr;
    out = std::strtod(v.text.c_str(), &end);
    // The empty check is needed because strtod on "" leaves end at the start, which equals c_str()
    // + 0 and would otherwise pass as the number 0.
    return !v.text.empty() && end == v.text.c_str() + v.text.size();
}

// SQLite 2 keeps every value as text: a value comes back as the dump gives it, or a number of the dump
// as the same number in text (a column without a numeric type keeps the text the file holds).
bool SameValue(const StoredValue& truth, const StoredValue& saved)
{
    // Identical type and content needs no numeric comparison.
    if (truth == saved)
        return true;
    const bool truthNumber = truth.type == SQLITE_INTEGER || truth.type == SQLITE_FLOAT;
    const bool savedNumber = saved.type == SQLITE_INTEGER || saved.type == SQLITE_FLOAT;
    double a = 0, b = 0;
    // Numbers are compared only when at least one side is typed as a number, so INTEGER 5 equals
    // TEXT "5" or "5.0", while two texts "1" and "1.0" stay different.
    return (truthNumber || savedNumber) && AsNumber(truth, a) && AsNumber(saved, b) && a == b;
}

// Type code plus at most 40 characters, so a 70,000-byte value does not flood the failure message.
std::string Shown(const StoredValue& v) { return std::to_string(v.type) + ":" + v.text.substr(0, 40); }

// Turns each object into "type name ON table" and sorts, so two schemas compare without regard to
// their order or SQL text.
std::vector<std::string> Described(std::vector<SchemaObject> objects)
{
    std::vector<std::string> out;
    for (const SchemaObject& o : objects)
        out.push_back(o.type + " " + o.name + " ON " + o.table);
    std::sort(out.begin(), out.end());
    return out;
}

// The parameter is a fixture's base name, resolved to name.db and name.dump.sql.
class Sqlite2Fixture : public ::testing::TestWithParam<const char*>
{
};

// Each TEST_P below runs once for each of these seven fixtures.
INSTANTIATE_TEST_SUITE_P(All, Sqlite2Fixture,
                         ::testing::Values("basic", "overflow", "many_rows", "long_schema", "deleted_rows",
                                           "banner_offset_10", "banner_offset_700"));

TEST_P(Sqlite2Fixture, ScanListsEveryObjectOfTheDump)
{
    ScannedFixture f(GetParam());
    // ASSERT rather than EXPECT: the checks below are meaningless without a completed scan.
    ASSERT_TRUE(f.host.dialogs.Saw(u"Scanning process for selected file has been completed successfully."));
    std::vector<std::u16string> tables, indexes, views, triggers;
    std::vector<std::u16string> tableLines, indexLines;
    for (const SchemaObject& o : SchemaObjects(f.dump.get()))
    {
        const std::u16string name = Utf8ToUtf16(o.name);
        if (o.type == "table")
        {
            // Table, index and view labels carry a leading space; trigger labels do not.
            tables.push_back(u" " + name);
            tableLines.push_back(u"Table " + name + u" is found");
        }
        else if (o.type == "index")
        {
            indexes.push_back(u" " + name + u" ON " + Utf8ToUtf16(o.table));
            // Only non-unique indexes are expected to log "is found", decided by searching the
            // dump's stored SQL for "UNIQUE".
            if (SchemaSql(f.dump.get(), "index", o.name).find("UNIQUE") == std::string::npos)
                indexLines.push_back(u"Index " + name + u" is found");
        }
        else if (o.type == "view")
            views.push_back(u" " + name);
        else if (o.type == "trigger")
            triggers.push_back(name);
    }
    // Sorted on both sides, because the tree keeps the file's order while the dump lists objects
    // its own way.
    EXPECT_EQ(Sorted(f.host.Labels(kItemTables)), Sorted(tables));
    EXPECT_EQ(Sorted(f.host.Labels(kItemIndexes)), Sorted(indexes));
    EXPECT_EQ(Sorted(f.host.Labels(kItemViews)), Sorted(views));
    EXPECT_EQ(Sorted(f.host.Labels(kItemTriggers)), Sorted(triggers));

    const auto lines = f.host.LogLines();
    for (const std::u16string& line : tableLines)
        EXPECT_TRUE(HasLine(lines, line)) << Utf16ToUtf8(line);
    for (const std::u16string& line : indexLines)
        EXPECT_TRUE(HasLine(lines, line)) << Utf16ToUtf8(line);
    // Counts any "Index " line outside the expected set, which catches a unique index that logs.
    const auto unexpectedIndexLine = [&](const std::u16string& l) {
        return l.starts_with(u"Index ") && std::find(indexLines.begin(), indexLines.end(), l) == indexLines.end();
    };
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(), unexpectedIndexLine), 0) << "unique indexes log nothing";

    // Every descriptor names its table and as many columns as the table has.
    for (const std::string& table : TableNames(f.dump.get()))
    {
        const TableDescriptor d = ParseTableDescriptor(f.Descriptor(u" " + Utf8ToUtf16(table)));
        EXPECT_EQ(Utf16ToUtf8(d.name), table);
        EXPECT_EQ(static_cast<int>(d.columns.size()), ColumnCount(f.dump.get(), table)) << table;
        // Every table's root page lies past page 2, as in the basic fixture whose roots are 3, 4
        // and 5.
        EXPECT_GT(d.rootPage, 2) << table;
    }
}

TEST_P(Sqlite2Fixture, PreviewShowsEveryRowOfTheDump)
{
    ScannedFixture f(GetParam());
    for (const std::string& table : TableNames(f.dump.get()))
    {
        SCOPED_TRACE(table);
        const HTREEITEM item = f.host.FindItem(kItemTables, u" " + Utf8ToUtf16(table));
        // A zero handle means no tree item carries that label.
        ASSERT_NE(item, 0u);
        ASSERT_TRUE(f.host.Preview(item));
        const std::vector<StoredRow> truth = TableRows(f.dump.get(), table);
        // The expected text is built with no spaces around "have", e.g. a table t with 5 rows must
        // log exactly "Table thave5 entry".
        EXPECT_TRUE(HasLine(f.host.LogLines(), u"Table " + Utf8ToUtf16(table) + u"have" +
                                                   ToU16(static_cast<unsigned long long>(truth.size())) + u" entry"));
        const CVarnelStatic& view = *f.host.frame->m_pView;
        ASSERT_EQ(view.GetItemCount(), truth.size());
        for (std::size_t r = 0; r < truth.size(); ++r)
        {
            const std::vector<std::u16string> shown = view.Row(r);
            ASSERT_EQ(shown.size(), truth[r].size()) << "row " << r;
            for (std::size_t c = 0; c < shown.size(); ++c)
                ASSERT_EQ(Utf16ToUtf8(shown[c]), truth[r][c].text) << "row " << r << " column " << c;
        }
    }
}

TEST_P(Sqlite2Fixture, SaveWritesEveryObjectAndRowOfTheDump)
{
    ScannedFixture f(GetParam());
    ASSERT_TRUE(f.host.SaveAll());
    // After the save the output stage is back to Browsing and the view is empty, so a later
    // preview cannot write into the output.
    EXPECT_EQ(f.host.app.m_nOutputStage.load(), OutputStage::Browsing) << "a later preview must not write";
    EXPECT_EQ(f.host.frame->m_pView->GetItemCount(), 0u);

    const Sqlite3Ptr saved = OpenDatabase(f.RepairedPath());
    // Schemas are compared as sorted type/name/table triples, not as statement text.
    EXPECT_EQ(Described(SchemaObjects(saved.get())), Described(SchemaObjects(f.dump.get())));
    std::vector<std::u16string> expectedLines;
    unsigned long long total = 0;
    for (const std::string& table : TableNames(f.dump.get()))
    {
        SCOPED_TRACE(table);
        const std::vector<StoredRow> truth = TableRows(f.dump.get(), table);
        const std::vector<StoredRow> rows = TableRows(saved.get(), table);
        ASSERT_EQ(rows.size(), truth.size());
        for (std::size_t r = 0; r < truth.size(); ++r)
        {
            ASSERT_EQ(rows[r].size(), truth[r].size());
            for (std::size_t c = 0; c < truth[r].size(); ++c)
                ASSERT_TRUE(SameValue(truth[r][c], rows[r][c]))
                    << "row " << r << " column " << c << ": " << Shown(truth[r][c]) << " as " << Shown(rows[r][c]);
        }
        const auto n = ToU16(static_cast<unsigned long long>(truth.size()));
        expectedLines.push_back(u"Table " + Utf8ToUtf16(table) + u" contain " + n + u" rows");
        expectedLines.push_back(u"Total " + n + u" Rows inserted in table successfully");
        total += truth.size();
    }
    // The grand total sums every table's row count from the dump.
    expectedLines.push_back(u"Database have total " + ToU16(total) + u" Entries");
    // These fixed lines are expected for every fixture, including ones with no view or trigger.
    for (const char16_t* line : {u" Creating Database ", u"Database Table created successfully",
                                 u"Database Index schema created successfully", u"Database views created successfully",
                                 u"Database Triggers created successfully"})
        expectedLines.push_back(line);
    const auto lines = f.host.LogLines();
    for (const std::u16string& line : expectedLines)
        EXPECT_TRUE(HasLine(lines, line)) << Utf16ToUtf8(line);
    // No log line of the save may start with "Error".
    for (const std::u16string& line : lines)
        EXPECT_FALSE(line.starts_with(u"Error")) << Utf16ToUtf8(line);
}

TEST(Sqlite2Basic, ObjectsLabelsDescriptorsAndLogLines)
{
    ScannedFixture f("basic");
    // Compared unsorted: the tree keeps the order the scan found, people then items then
    // empty_one.
    EXPECT_EQ(f.host.Labels(kItemTables), (std::vector<std::u16string>{u" people", u" items", u" empty_one"}));
    EXPECT_EQ(f.host.Labels(kItemIndexes),
              (std::vector<std::u16string>{u" items_qty ON items", u" people_name ON people"}));
    EXPECT_EQ(f.host.Labels(kItemViews), (std::vector<std::u16string>{u" adults"}));
    EXPECT_EQ(f.host.Labels(kItemTriggers), (std::vector<std::u16string>{u"items_log"}));

    // Each column entry ends in "~", the key column gains "< P.K >", and "#" ends with the root
    // page, e.g. people 3, items 4, empty_one 5, matching m_vRootPages.
    EXPECT_EQ(f.Descriptor(u" people"), u"people+id < P.K >~name ~age ~score ~note ~#3");
    EXPECT_EQ(f.Descriptor(u" items"), u"items+code ~qty ~price ~descr ~#4");
    EXPECT_EQ(f.Descriptor(u" empty_one"), u"empty_one+a ~b ~#5");

    const sqlite_base& e = f.Engine();
    // Stored statements stop before the closing parenthesis of the column list.
    EXPECT_EQ(TableSql(e.m_schema), (std::vector<std::string>{
                                 "CREATE TABLE people(id INTEGER PRIMARY KEY, name TEXT, age INTEGER, score REAL, "
                                 "note VARCHAR(40)",
                                 "CREATE TABLE items(code CHAR(8), qty INT, price DECIMAL(10, 2), descr TEXT",
                                 "CREATE TABLE empty_one(a TEXT, b TEXT"}));
    EXPECT_EQ(IndexSql(e.m_schema), (std::vector<std::string>{"CREATE INDEX items_qty ON items(qty",
                                                       "CREATE UNIQUE INDEX people_name ON people(name"}));
    EXPECT_EQ(ViewSql(e.m_schema),
              (std::vector<std::string>{"CREATE VIEW adults AS SELECT name, age FROM people WHERE age >= 21"}));
    EXPECT_EQ(TriggerSql(e.m_schema), (std::vector<std::string>{"CREATE TRIGGER items_log AFTER INSERT ON items BEGIN "
                                                         "UPDATE empty_one SET a = new.code; END"}));
    // Three tables, the first of them (people) with five columns.
    ASSERT_EQ(ColumnTypes(e.m_schema).size(), 3u);
    EXPECT_EQ(ColumnTypes(e.m_schema)[0].size(), 5u);
    // Seven statements: 3 tables, 2 indexes, 1 view and 1 trigger.
    EXPECT_EQ(f.host.frame->m_nDdlCount.load(), 7);
    const auto* v2 = dynamic_cast<const sqlite_ver2*>(&e);
    ASSERT_NE(v2, nullptr);
    // One root per statement in scan order: the three tables and two indexes take pages 3 to 7,
    // while the view and trigger have none and hold 0.
    EXPECT_EQ(v2->m_vRootPages, (std::vector<std::uint32_t>{3, 4, 5, 6, 7, 0, 0}));

    const auto lines = f.host.LogLines();
    // Tables log in order, then only the non-unique index; people_name is unique and logs nothing.
    const std::vector<std::u16string> found = {u"Table people is found", u"Table items is found",
                                               u"Table empty_one is found", u"Index items_qty is found"};
    std::vector<std::u16string> seen;
    std::copy_if(lines.begin(), lines.end(), std::back_inserter(seen),
                 [](const std::u16string& l) { return l.ends_with(u" is found"); });
    EXPECT_EQ(seen, found);

    // An index, a view and a trigger show their statement text.
    ASSERT_TRUE(f.host.Preview(f.host.FindItem(kItemViews, u" adults")));
    EXPECT_EQ(f.host.frame->m_pView->StatementText(), Utf8ToUtf16(ViewSql(e.m_schema)[0]));
    ASSERT_TRUE(f.host.Preview(f.host.FindItem(kItemIndexes, u" people_name ON people")));
    // A previewed index shows the stored text, without its closing parenthesis.
    EXPECT_EQ(f.host.frame->m_pView->StatementText(), u"CREATE UNIQUE INDEX people_name ON people(name");
}

TEST(Sqlite2Basic, SaveAsksBeforeReplacingAndHonoursStop)
{
    ScannedFixture f("basic");
    // The first save creates the repaired file, so the next save meets an existing file and must
    // ask.
    ASSERT_TRUE(f.host.SaveAll());
    const std::string before = ReadFileBytes(f.RepairedPath());

    // Declined: nothing is touched.
    f.host.dialogs.SetYesNoPolicy(MsgResult::No);
    EXPECT_FALSE(f.host.Save());
    EXPECT_TRUE(f.host.dialogs.Saw(u"The Database File " + Utf8ToUtf16(f.RepairedPath()) +
                                   u" Already exist.\n Exisitng file will be Deleted. Do you want to Continue ?"));
    EXPECT_EQ(ReadFileBytes(f.RepairedPath()), before);
    // The last line logged is the creation banner, so the question is asked after it and before
    // any row count.
    EXPECT_EQ(f.host.LogLines().back(), u" Creating Database ") << "the question comes before the count";

    // Stop requested: the save says so, and the complete earlier file stays as it was.
    f.host.dialogs.SetYesNoPolicy(MsgResult::Yes);
    // With the stop flag set, the save is called on the engine directly with the source path.
    f.host.frame->m_bStopRequested = true;
    EXPECT_FALSE(f.host.frame->m_pEngine->CreateRepairedDatabase(f.host.frame->m_strSourcePath));
    EXPECT_EQ(ReadFileBytes(f.RepairedPath()), before);
    EXPECT_TRUE(f.host.dialogs.Saw(u"The save was stopped: the repaired database was not written."));
    const auto folder = std::filesystem::path(f.RepairedPath()).parent_path();
    // No file name containing ".tmp-" may remain in the folder.
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        EXPECT_EQ(entry.path().filename().string().find(".tmp-"), std::string::npos) << entry.path();
}

TEST(Sqlite2Basic, SaveCreatesAnIndexOnAllItsColumns)
{
    // The scan keeps one text per indexed column; the tree's item must save the whole column list.
    TempDir dir;
    std::string bytes = ReadFileBytes(Sqlite2FixturePath("basic.db"));
    const std::string single = "CREATE INDEX items_qty ON items(qty)";
    const std::string twoColumns = "CREATE INDEX i_q ON items(qty, code)";
    // Both statements are 36 characters, so the byte replacement keeps the file's length and
    // layout unchanged.
    ASSERT_EQ(single.size(), twoColumns.size());
    bytes.replace(bytes.find(single), single.size(), twoColumns);
    WriteFileBytes(dir.File("multi.db"), bytes);
    HeadlessHost host;
    host.OpenAndScan(dir.File("multi.db"));
    // The tree shows the edited index name, while the unique index is untouched.
    EXPECT_EQ(host.Labels(kItemIndexes), (std::vector<std::u16string>{u" i_q ON items", u" people_name ON people"}));
    ASSERT_TRUE(host.SaveAll());
    const Sqlite3Ptr saved = OpenDatabase(dir.File("Repaired_multi.db"));
    // The saved index must hold the full two-column statement, not the first column's text alone.
    EXPECT_EQ(SchemaSql(saved.get(), "index", "i_q"), twoColumns);
}

TEST(Sqlite2Basic, CarvedFilesGiveTheSameObjectsAsTheOriginal)
{
    ScannedFixture plain("basic");
    for (const char* carved : {"banner_offset_10", "banner_offset_700"})
    {
        ScannedFixture f(carved);
        // carved[14] is the first digit after "banner_offset_": '1' for "banner_offset_10" gives
        // 11 more than the plain file, and '7' for "banner_offset_700" gives 701 more.
        EXPECT_EQ(f.host.frame->m_nHeaderOffset, plain.host.frame->m_nHeaderOffset + (carved[14] == '1' ? 11 : 701));
        const RecoveredSchema& found = f.Engine().m_schema;
        const RecoveredSchema& expected = plain.Engine().m_schema;
        // Descriptors include root pages, so these must match the plain file despite the shifted
        // start.
        EXPECT_EQ(TableDescriptors(found), TableDescriptors(expected)) << carved;
        EXPECT_EQ(IndexSql(found), IndexSql(expected)) << carved;
        EXPECT_EQ(ViewSql(found), ViewSql(expected)) << carved;
        EXPECT_EQ(TriggerSql(found), TriggerSql(expected)) << carved;
    }
}

TEST(Sqlite2Basic, EntryTotalCountsOnlyCheckedTables)
{
    ScannedFixture f("basic");
    CXHtmlTree& tree = *f.host.frame->m_pObjectsTree;
    sqlite_base& engine = *f.host.frame->m_pEngine;
    // No table is checked, so the total is 0.
    EXPECT_EQ(engine.CountEntries(), 0);
    tree.SetCheck(f.host.FindItem(kItemTables, u" items"), true);
    // Checking items alone gives its 12 rows.
    EXPECT_EQ(engine.CountEntries(), 12);
    tree.SetCheck(f.host.FindItem(kItemTables, u" people"), true);
    tree.SetCheck(f.host.FindItem(kItemTables, u" empty_one"), true);
    // All three checked give 20, so people and empty_one add 8 together.
    EXPECT_EQ(engine.CountEntries(), 20);
    // Root page 3 is people (its descriptor ends "#3"), counted as 8 records from the source file
    // whatever is checked.
    EXPECT_EQ(engine.CountTableRecords(f.host.frame->m_strSourcePath, 3), 8u);
}

TEST(Sqlite2Overflow, LongValuesAndTheValuesAfterThem)
{
    ScannedFixture f("overflow");
    // The long body sits between title and tail.
    EXPECT_EQ(f.Descriptor(u" docs"), u"docs+id < P.K >~title ~body ~tail ~#3");
    const TableDescriptor wide = ParseTableDescriptor(f.Descriptor(u" wide"));
    EXPECT_EQ(wide.columns.size(), 40u);
    // The 70,000-byte body (3-byte offsets, 69 overflow pages) is followed by its short tail.
    ASSERT_TRUE(f.host.Preview(f.host.FindItem(kItemTables, u" docs")));
    const CVarnelStatic& view = *f.host.frame->m_pView;
    std::size_t longest = 0;
    for (std::size_t r = 0; r < view.GetItemCount(); ++r)
    {
        const auto row = view.Row(r);
        longest = std::max(longest, row[2].size());
        // Each row's tail must read "after r" for row r, so a value after a long body is found in
        // the right place.
        EXPECT_EQ(row[3], u"after " + ToU16(static_cast<unsigned long long>(r))) << "row " << r;
    }
    // At least one body must arrive whole, at 70,000 characters or more.
    EXPECT_GE(longest, 70000u);
}

TEST(Sqlite2ManyRows, RowNumbersKeepAllTheirBits)
{
    ScannedFixture f("many_rows");
    ASSERT_TRUE(f.host.Preview(f.host.FindItem(kItemTables, u" log")));
    const CVarnelStatic& view = *f.host.frame->m_pView;
    // The log table holds 6005 rows.
    ASSERT_EQ(view.GetItemCount(), 6005u);
    std::set<std::u16string> ids;
    for (std::size_t r = 0; r < view.GetItemCount(); ++r)
        ids.insert(view.Row(r)[0]);
    // Ids on both sides of the 16-bit boundary and the largest signed 32-bit value must survive
    // intact.
    for (const char16_t* id : {u"1", u"65535", u"65536", u"70000", u"1000000", u"2147483647"})
        EXPECT_TRUE(ids.count(id)) << Utf16ToUtf8(id);
    // Every id is distinct, so no two row numbers were cut down to the same value.
    EXPECT_EQ(ids.size(), 6005u);
}

} // namespace
