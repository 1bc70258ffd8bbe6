// The packed rows of the records list: every value comes back with its type and bytes, across chunk
// boundaries, through changes and snapshots; the list's texts stay those of DisplayText.
#include "ui/CVarnelStatic.h"
#include "ui/RecordStore.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace varnel {
namespace {

// Kinds are compared first with ASSERT, so on a mismatch the field of the wrong kind is never
// read. After that only the field the kind uses is compared. NaN never equals itself, so an
// expected NaN only requires the result to be NaN as well.
void ExpectSame(const RecoveredValue& got, const RecoveredValue& want, const std::string& where)
{
    ASSERT_EQ(got.kind, want.kind) << where;
    switch (want.kind)
    {
    case RecoveredValue::Kind::Integer:
        EXPECT_EQ(got.integer, want.integer) << where;
        break;
    case RecoveredValue::Kind::Real:
        if (std::isnan(want.real))
            EXPECT_TRUE(std::isnan(got.real)) << where;
        else
            EXPECT_EQ(got.real, want.real) << where;
        break;
    case RecoveredValue::Kind::Text:
    case RecoveredValue::Kind::Blob:
        EXPECT_EQ(got.bytes, want.bytes) << where;
        break;
    case RecoveredValue::Kind::Null:
        break;
    }
}

// Returns the byte values 0 to 255 in order, so a blob round trip covers zero bytes and high
// bytes.
std::string AllBytes()
{
    std::string bytes;
    for (int b = 0; b < 256; ++b)
        bytes.push_back(static_cast<char>(b));
    return bytes;
}

// A single row holding every kind with edge values: the 64-bit limits, negative infinity, NaN,
// empty text and multibyte UTF-8 text. It also holds text with an embedded zero byte, whose length
// of 3 is given so it is not cut at the zero, plus an empty blob and a full-range blob.
const RecoveredRow kEveryKind = {
    RecoveredValue::Null(),
    RecoveredValue::Integer(0),
    RecoveredValue::Integer(std::numeric_limits<std::int64_t>::min()),
    RecoveredValue::Integer(std::numeric_limits<std::int64_t>::max()),
    RecoveredValue::Integer(-1),
    RecoveredValue::Real(0.1),
    RecoveredValue::Real(-std::numeric_limits<double>::infinity()),
    RecoveredValue::Real(std::nan("")),
    RecoveredValue::Text(""),
    RecoveredValue::Text(std::string("a\0b", 3)),
    RecoveredValue::Text("Ærø 日本"),
    RecoveredValue::Blob(""),
    RecoveredValue::Blob(AllBytes()),
};

TEST(RecordStore, EveryKindOfValueComesBackWithItsTypeAndTheListsText)
{
    RecordStore store;
    store.Append(kEveryKind);
    ASSERT_EQ(store.Size(), 1u);
    ASSERT_EQ(store.CellCount(0), kEveryKind.size());
    const std::vector<std::u16string> texts = store.Texts(0);
    ASSERT_EQ(texts.size(), kEveryKind.size());
    for (std::size_t i = 0; i < kEveryKind.size(); ++i)
    {
        ExpectSame(store.Value(0, i), kEveryKind[i], "value " + std::to_string(i));
        EXPECT_EQ(texts[i], DisplayText(kEveryKind[i])) << "value " + std::to_string(i);
    }
    // Index 12 is the full-range blob and index 0 the null. A blob shows a fixed placeholder, and
    // a null shows empty text.
    EXPECT_EQ(texts[12], u"< Blob Data >");
    EXPECT_EQ(texts[0], u"");
    // Out of range: NULL and nothing.
    EXPECT_EQ(store.Value(0, kEveryKind.size()).kind, RecoveredValue::Kind::Null);
    // The store holds one row, so row 1 does not exist: Value falls back to Null and Texts returns
    // no cells.
    EXPECT_EQ(store.Value(1, 0).kind, RecoveredValue::Kind::Null);
    EXPECT_TRUE(store.Texts(1).empty());
}

TEST(RecordStore, ShownColumnsPickValuesAndAMissingOneIsAnEmptyCell)
{
    CVarnelStatic view;
    // The second list maps shown columns to row values. 2 picks the blob and 0 the integer, while
    // -1 and 7 (past the three values) each give an empty text cell.
    view.AppendRecoveredRow({RecoveredValue::Integer(1), RecoveredValue::Text("t"), RecoveredValue::Blob("b")},
                            {2, -1, 0, 7});
    ASSERT_EQ(view.Values(0).size(), 4u);
    ExpectSame(view.Value(0, 0), RecoveredValue::Blob("b"), "picked 2");
    ExpectSame(view.Value(0, 1), RecoveredValue::Text(""), "no value");
    ExpectSame(view.Value(0, 2), RecoveredValue::Integer(1), "picked 0");
    ExpectSame(view.Value(0, 3), RecoveredValue::Text(""), "beyond the row");
    // The row texts follow the same mapping, so the blob placeholder comes first and "1" third.
    EXPECT_EQ(view.Row(0), (std::vector<std::u16string>{u"< Blob Data >", u"", u"1", u""}));
}

TEST(RecordStore, RowsAcrossChunksOfManyRowsAndOfLargeValues)
{
    RecordStore store;
    // Two full chunks plus 10 rows, so the checked rows fall on both sides of a chunk boundary.
    constexpr std::size_t kRows = RecordStore::kRowsPerChunk * 2 + 10;
    for (std::size_t i = 0; i < kRows; ++i)
        store.Append({RecoveredValue::Integer(static_cast<std::int64_t>(i)), RecoveredValue::Text(std::to_string(i))});
    // Packed: a few bytes a row, far less than a string per value would take.
    EXPECT_LT(store.BytesHeld(), kRows * 24);
    // Values larger than a chunk's byte budget end their chunk early.
    const std::string large(RecordStore::kChunkBytes / 3, 'L');
    // Each blob is kChunkBytes / 3 bytes plus one distinct digit. The digit tells the five blobs
    // apart on read back, and the size means only some of them fit in one chunk.
    for (int i = 0; i < 5; ++i)
        store.Append({RecoveredValue::Integer(-i), RecoveredValue::Blob(large + char('0' + i))});
    ASSERT_EQ(store.Size(), kRows + 5);
    // Checks the first row, the rows on both sides of the first chunk boundary, and the last small
    // row.
    for (std::size_t i : {std::size_t(0), RecordStore::kRowsPerChunk - 1, RecordStore::kRowsPerChunk, kRows - 1})
    {
        ExpectSame(store.Value(i, 0), RecoveredValue::Integer(static_cast<std::int64_t>(i)), "row " + std::to_string(i));
        ExpectSame(store.Value(i, 1), RecoveredValue::Text(std::to_string(i)), "row " + std::to_string(i));
    }
    for (int i = 0; i < 5; ++i)
        ExpectSame(store.Value(kRows + i, 1), RecoveredValue::Blob(large + char('0' + i)), "large " + std::to_string(i));
    const std::vector<RecordStore::SharedChunk> chunks = store.Snapshot();
    // Two chunks full of rows, one ended by its bytes (10 rows and three large values), the last.
    ASSERT_EQ(chunks.size(), 4u);
    // 10 leftover small rows plus 3 large rows gives 13.
    EXPECT_EQ(RecordStore::RowCount(*chunks[2]), 13u);
    std::size_t rows = 0;
    for (const auto& chunk : chunks)
    {
        // Each chunk's firstRow must equal the number of rows in all earlier chunks, so the chunks
        // cover the rows with no gap or overlap.
        EXPECT_EQ(chunk->firstRow, rows);
        rows += RecordStore::RowCount(*chunk);
    }
    EXPECT_EQ(rows, store.Size());
}

TEST(RecordStore, ChangesAndLaterRowsLeaveAnEarlierSnapshotAsItWas)
{
    CVarnelStatic view;
    for (int i = 0; i < 10; ++i)
        view.AppendRow({u"r" + std::u16string(1, char16_t(u'0' + i)), u"x"});
    const std::vector<RecordStore::SharedChunk> before = view.Snapshot();
    // Writing column 3 of a two-cell row pads column 2 with empty text, as Row(5) shows below.
    view.SetItemText(5, 3, u"changed");
    view.AppendRow({u"later"});
    EXPECT_EQ(view.Row(5), (std::vector<std::u16string>{u"r5", u"x", u"", u"changed"}));
    EXPECT_EQ(view.Row(6), (std::vector<std::u16string>{u"r6", u"x"}));
    EXPECT_EQ(view.GetItemCount(), 11u);

    // The 10 short rows fit in one chunk. The snapshot still sees 10 rows, with row 5 holding its
    // two original cells, even though the view has since edited that row and appended another.
    ASSERT_EQ(before.size(), 1u);
    EXPECT_EQ(RecordStore::RowCount(*before[0]), 10u);
    // RowBegin and RowEnd bound row 5's packed bytes. ReadCellCount reads the cell count from p,
    // and Next then decodes the first cell.
    const char* p = RecordStore::RowBegin(*before[0], 5);
    const char* end = RecordStore::RowEnd(*before[0], 5);
    EXPECT_EQ(RecordStore::ReadCellCount(p, end), 2u);
    EXPECT_EQ(RecordStore::Next(p, end).bytes, "r5");
}

TEST(RecordStore, TakingTheRowsEmptiesTheListAndMovesThemWhole)
{
    CVarnelStatic view;
    for (int i = 0; i < 5000; ++i)
        view.AppendRecoveredRow({RecoveredValue::Integer(i)});
    EXPECT_GT(view.BytesHeld(), 0u);
    // TakeAllItems hands every row to the returned Rows and leaves the view empty. Afterwards
    // nothing is held and reads return Null.
    CVarnelStatic::Rows taken = view.TakeAllItems();
    EXPECT_EQ(view.GetItemCount(), 0u);
    EXPECT_EQ(view.BytesHeld(), 0u);
    EXPECT_EQ(view.Value(0, 0).kind, RecoveredValue::Kind::Null);
    ASSERT_EQ(taken.Size(), 5000u);
    ExpectSame(taken.Value(4999, 0), RecoveredValue::Integer(4999), "taken");
    // Moving a Rows leaves the source empty, and assigning a default-constructed Rows empties the
    // target.
    CVarnelStatic::Rows moved = std::move(taken);
    EXPECT_EQ(taken.Size(), 0u); // NOLINT(bugprone-use-after-move): a moved-from list is empty
    EXPECT_EQ(moved.Size(), 5000u);
    moved = CVarnelStatic::Rows();
    EXPECT_EQ(moved.Size(), 0u);
}

} // namespace
} // namespace varnel
