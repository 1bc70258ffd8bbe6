/*
 * Checks sqlite_base, the engine base that reads no format of its own. It covers the answers its
 * slots give when nothing overrides them, that ClearRecoveredObjects empties every
 * recovered-schema list for texts from both UTF-8 and UTF-16 files, and that recovered rows go to
 * the view while browsing but only to the row sink once the output stage is WritingRepaired.
 */
#include "engine/RecoveredSchemaLists.h"
#include "engine/sqlite_base.h"
#include "support/HeadlessHost.h"

#include <gtest/gtest.h>

using namespace varnel;
using namespace varnel::test;

TEST(EngineBase, DefaultsOfAnEngineThatOverridesNothing)
{
    sqlite_base engine;
    // The base reports a save as successful and every type as known, and it counts nothing.
    EXPECT_TRUE(engine.CreateRepairedDatabase(u"/a.db"));
    EXPECT_TRUE(engine.IsKnownColumnType(u"WHATEVER"));
    EXPECT_EQ(engine.CountEntries(), 0);
    EXPECT_EQ(engine.CountTableRecords(u"/a.db", 2), 0u);
    EXPECT_EQ(engine.MapColumnType(u"INT"), u"");
    EXPECT_EQ(engine.CleanColumnName(u"[a]"), u"");
    // With no host attached, these calls must return without doing anything.
    engine.ScanFile(u"/a.db");
    engine.RecoverTableRecords(u"/a.db", 2, 1, u"t", 0);
    EXPECT_FALSE(engine.m_host.IsAttached());
    EXPECT_FALSE(engine.m_bUtf8 || engine.m_bUtf16 || engine.m_bWritingRepaired);
}

TEST(EngineBase, ClearRecoveredObjectsEmptiesEveryList)
{
    // Both widths of the lists: the schema of a UTF-8 file, then of a UTF-16 one.
    for (const bool utf16 : {false, true})
    {
        sqlite_base e;
        // Every list is filled first, so each emptiness check afterwards shows a real effect of
        // clearing.
        e.m_vBtreeHeaders.resize(3);
        RecoveredSchema& s = e.m_schema;
        s.textsFromUtf16 = utf16;
        s.recordTexts = {"CREATE TABLE t(a)"};
        s.tables = {{"t", 2, {{"a", "", "TEXT", "", GeneratedKind::None, false}}, "s", "s", "d", false, ""}};
        s.indexes = {{"i", "s", "s"}};
        s.views = {{"s"}};
        s.triggers = {{"s"}};
        e.m_vCurrentTypes = {u"d"};
        ASSERT_FALSE(TableDescriptors(s).empty() || CreateStatements(s).empty() || ColumnTypes(s).empty());
        // textsFromUtf16 selects which width of SQL list holds the texts, so only the matching one
        // is required to be filled.
        ASSERT_FALSE((utf16 ? TableSqlW(s).empty() : TableSql(s).empty()));
        e.ClearRecoveredObjects();
        EXPECT_TRUE(e.m_vBtreeHeaders.empty() && RecordTexts(s).empty() && RecordTextsW(s).empty());
        EXPECT_TRUE(TableSql(s).empty() && IndexSql(s).empty() && ViewSql(s).empty() && TriggerSql(s).empty());
        EXPECT_TRUE(TableSqlW(s).empty() && IndexSqlW(s).empty() && ViewSqlW(s).empty() && TriggerSqlW(s).empty());
        EXPECT_TRUE(CreateStatements(s).empty() && TableDescriptors(s).empty() && ColumnTypes(s).empty() &&
                    e.m_vCurrentTypes.empty());
        // Clearing also resets the flag to its UTF-8 default.
        EXPECT_FALSE(s.textsFromUtf16);
    }
}

TEST(EngineBase, RowsGoToTheListWhileBrowsingAndToTheSinkWhileWriting)
{
    struct Sink : IRowSink
    {
        void OnRow(const RecoveredRow& row) override { rows.push_back(row); }
        std::vector<RecoveredRow> rows;
    } sink;
    TempDir dir;
    const std::string path = dir.File("rows.db");
    MakeSqlite3Database(path, {"CREATE TABLE t(a, b, c)", "INSERT INTO t VALUES(7, NULL, 'it''s')"}, 1024);
    HeadlessHost host;
    host.OpenAndScan(path);
    sqlite_base& e = *host.frame->m_pEngine;
    // The first table created in a fresh file has its root on page 2, page 1 holding the schema.
    const std::int32_t root = 2;

    // Browsing (the default stage): the row lands in the view and the sink gets nothing.
    e.RecoverTableRecords(host.frame->m_strSourcePath, root, 3, u"t", 0);
    ASSERT_EQ(host.frame->m_pView->GetItemCount(), 1u);
    EXPECT_EQ(host.frame->m_pView->Row(0), (std::vector<std::u16string>{u"7", u"", u"it's"}));
    EXPECT_TRUE(sink.rows.empty());

    // Switching the stage to WritingRepaired is what routes rows to the sink.
    host.app.m_nOutputStage = OutputStage::WritingRepaired;
    e.RecoverTableRows(host.frame->m_strSourcePath, root, 3, u"t", 0, sink);
    EXPECT_EQ(host.frame->m_pView->GetItemCount(), 1u) << "a save never fills the list";
    ASSERT_EQ(sink.rows.size(), 1u);
    // The stored text is it's, the SQL '' being just the quote's escape.
    EXPECT_EQ(sink.rows[0][2].bytes, "it's");
}
