#include "engine/sqlite_base.h"
#include "support/HeadlessHost.h"

#include <gtest/gtest.h>

using namespace varnel;
using namespace varnel::test;

TEST(EngineBase, DefaultsOfAnEngineThatOverridesNothing)
{
    sqlite_base engine;
    EXPECT_TRUE(engine.CreateRepairedDatabase(u"/a.db"));
    EXPECT_TRUE(engine.IsKnownColumnType(u"WHATEVER"));
    EXPECT_EQ(engine.CountEntries(), 0);
    EXPECT_EQ(engine.CountTableRecords(u"/a.db", 2), 0u);
    EXPECT_EQ(engine.MapColumnType(u"INT"), u"");
    EXPECT_EQ(engine.CleanColumnName(u"[a]"), u"");
    engine.ScanFile(u"/a.db");
    engine.RecoverTableRecords(u"/a.db", 2, 1, u"t", 0);
    EXPECT_FALSE(engine.m_host.IsAttached());
    EXPECT_FALSE(engine.m_bUtf8 || engine.m_bUtf16 || engine.m_bWritingRepaired);
}

TEST(EngineBase, ClearRecoveredObjectsEmptiesEveryList)
{
    sqlite_base e;
    e.m_vBtreeHeaders.resize(3);
    e.m_vRecordTexts = {"CREATE TABLE t(a)"};
    e.m_vRecordTextsW = {u"x"};
    e.m_vTableSql = e.m_vIndexSql = e.m_vViewSql = e.m_vTriggerSql = {"s"};
    e.m_vTableSqlW = e.m_vIndexSqlW = e.m_vViewSqlW = e.m_vTriggerSqlW = {u"s"};
    e.m_vCreateStatements = e.m_vTableDescriptors = e.m_vCurrentTypes = {u"d"};
    e.m_vColumnTypes = {{u"TEXT"}};
    e.ClearRecoveredObjects();
    EXPECT_TRUE(e.m_vBtreeHeaders.empty() && e.m_vRecordTexts.empty() && e.m_vRecordTextsW.empty());
    EXPECT_TRUE(e.m_vTableSql.empty() && e.m_vIndexSql.empty() && e.m_vViewSql.empty() && e.m_vTriggerSql.empty());
    EXPECT_TRUE(e.m_vTableSqlW.empty() && e.m_vIndexSqlW.empty() && e.m_vViewSqlW.empty() &&
                e.m_vTriggerSqlW.empty());
    EXPECT_TRUE(e.m_vCreateStatements.empty() && e.m_vTableDescriptors.empty() && e.m_vColumnTypes.empty() &&
                e.m_vCurrentTypes.empty());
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
    const std::int32_t root = 2;

    e.RecoverTableRecords(host.frame->m_strSourcePath, root, 3, u"t", 0);
    ASSERT_EQ(host.frame->m_pView->GetItemCount(), 1u);
    EXPECT_EQ(host.frame->m_pView->Row(0), (std::vector<std::u16string>{u"7", u"", u"it's"}));
    EXPECT_TRUE(sink.rows.empty());

    host.app.m_nOutputStage = OutputStage::WritingRepaired;
    e.RecoverTableRows(host.frame->m_strSourcePath, root, 3, u"t", 0, sink);
    EXPECT_EQ(host.frame->m_pView->GetItemCount(), 1u) << "a save never fills the list";
    ASSERT_EQ(sink.rows.size(), 1u);
    EXPECT_EQ(sink.rows[0][2].bytes, "it's");
}
