/*
 * Opens and scans a freshly made one-table SQLite 3 database through the headless host. Checks the
 * completion message, the six objects-tree entries, and that no process remains running.
 */
#include "support/HeadlessHost.h"

#include <gtest/gtest.h>

using namespace varnel;
using namespace varnel::test;

TEST(OpenSkeleton, ScanOfSqlite3FileEndsWithCompletionMessage)
{
    TempDir dir;
    const std::string db = dir.File("a.db");
    MakeSqlite3Database(db, {"CREATE TABLE t(a)", "INSERT INTO t VALUES(1)"});
    HeadlessHost host;
    host.OpenAndScan(db);
    EXPECT_TRUE(host.dialogs.Saw(u"Scanning process for selected file has been completed successfully."));
    EXPECT_EQ(host.frame->m_pObjectsTree->GetCount(), 6u); // root, four categories, table t
    EXPECT_FALSE(host.frame->IsProcessRunning());
}
