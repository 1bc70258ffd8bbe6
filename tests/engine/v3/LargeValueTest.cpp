// Blobs of many megabytes: kept in the source file while a table is walked and streamed into the
// repaired database piece by piece; the saved and previewed values are exact, and a cell whose chain or
// record does not account for its payload is gathered whole as before.
#include "engine/v3/RecoverySupport.h"

#include "engine/v3/BigEndian.h"
#include "engine/v3/LargePayload.h"
#include "engine/v3/Record.h"
#include "reader/Reader.h"

#include <gtest/gtest.h>

using namespace varnel;
using namespace varnel::test;

namespace {

constexpr std::uint32_t kPageSize = 4096;

std::string LargeSource(const TempDir& dir)
{
    const std::string path = dir.File("large.db");
    MakeSqlite3Database(path,
                        {"CREATE TABLE t(id INTEGER PRIMARY KEY, a TEXT, b BLOB, c INTEGER)",
                         "INSERT INTO t VALUES(1, 'before', randomblob(17 << 20), 42)",
                         "INSERT INTO t VALUES(2, 'small', x'00ff', 7)",
                         // two large blobs in one record, no key
                         "CREATE TABLE u(b1 BLOB, t TEXT, b2 BLOB)",
                         "INSERT INTO u VALUES(randomblob(9 << 20), 'mid', randomblob((9 << 20) + 1))",
                         // an indexed column cannot take a value in pieces
                         "CREATE TABLE w(k INTEGER, b BLOB UNIQUE)", "INSERT INTO w VALUES(5, randomblob(17 << 20))",
                         // large text stays whole
                         "CREATE TABLE x(k, big TEXT)", "INSERT INTO x VALUES(1, hex(randomblob(9 << 20)))"},
                        kPageSize);
    return path;
}

TEST(LargeValues, SavedAndPreviewedExactly)
{
    TempDir dir;
    const std::string source = LargeSource(dir);
    HeadlessHost host;
    host.OpenAndScan(source);
    ASSERT_TRUE(host.SaveAll());
    EXPECT_EQ(CompareDatabases(source, dir.File("Repaired_large.db")), "");

    ASSERT_TRUE(host.Preview(host.FindItem(kItemTables, host.Labels(kItemTables).front())));
    const auto rows = ReadTable(source, "t");
    ASSERT_EQ(host.frame->m_pView->GetItemCount(), rows.size());
    EXPECT_EQ(host.frame->m_pView->Value(0, 2).bytes, rows[0][2].bytes) << "the list holds the blob whole";
}

// The first cell of table's root leaf, parsed from the file.
struct FirstCell
{
    std::unique_ptr<Reader> reader;
    std::unique_ptr<v3::PageSource> pages;
    std::vector<std::uint8_t> buffer;
    v3::TableLeafCell cell;
};

void ReadFirstCell(const std::string& path, const std::string& table, FirstCell& out)
{
    out.reader = CreateSourceReader(path);
    ASSERT_TRUE(out.reader);
    out.pages = std::make_unique<v3::PageSource>(*out.reader, 0, kPageSize, out.reader->FileSize() / kPageSize);
    const std::uint8_t* page = out.pages->Page(RootPageOf(path, table), out.buffer);
    ASSERT_TRUE(page);
    ASSERT_EQ(page[0], 13) << "a table leaf";
    ASSERT_TRUE(v3::ParseTableLeafCell(page, v3::ReadU16(page + 8), kPageSize, kPageSize, out.cell));
}

TEST(LargeValues, CompactRecordDecodesLikeTheWholeOne)
{
    TempDir dir;
    const std::string source = LargeSource(dir);
    FirstCell first;
    ReadFirstCell(source, "u", first);
    v3::VisitedPages visited(first.pages->PageCount() + 1);
    v3::CompactPayload compact;
    ASSERT_TRUE(v3::CompactLargePayload(*first.pages, first.cell, visited, compact));
    ASSERT_EQ(compact.large.size(), 2u);
    EXPECT_TRUE(visited.Contains(first.cell.firstOverflowPage));

    RecoveredRow row(3);
    v3::RecordDecoder decoder;
    const v3::RecordResult result =
        decoder.Decode(compact.record.data(), compact.record.size(), compact.record.size(), 1, {3, -1, {}}, row);
    ASSERT_EQ(result.fault, v3::RecordFault::None);
    EXPECT_EQ(row[1].bytes, "mid");
    const auto expected = ReadTable(source, "u");
    for (auto& [field, large] : compact.large)
    {
        row[field].large = large;
        ASSERT_TRUE(ReadLargeValue(row[field]));
        EXPECT_EQ(row[field].bytes, expected[0][field].bytes) << "field " << field;
    }
}

TEST(LargeValues, CellsThatCannotBeCompactedAreLeftToTheUsualGathering)
{
    TempDir dir;
    const std::string source = LargeSource(dir);
    struct Case
    {
        const char* table;
        bool breakChain;
    };
    for (const Case& c : {Case{"x", false} /* large text only */, Case{"t", true} /* chain ends early */})
    {
        SCOPED_TRACE(c.table);
        if (c.breakChain)
        {
            FirstCell probe;
            ReadFirstCell(source, c.table, probe);
            // The first overflow page's next pointer becomes 0: the chain ends long before the payload.
            PatchFile(source, (std::uint64_t{probe.cell.firstOverflowPage} - 1) * kPageSize, BigEndian32(0));
        }
        FirstCell first;
        ReadFirstCell(source, c.table, first);
        v3::VisitedPages visited(first.pages->PageCount() + 1);
        v3::CompactPayload compact;
        EXPECT_FALSE(v3::CompactLargePayload(*first.pages, first.cell, visited, compact));
        EXPECT_FALSE(visited.Contains(first.cell.firstOverflowPage)) << "nothing entered";
    }
}

} // namespace
