// What a carved deleted cell is held to beyond the table's shape: its values stored the way the
// library writes them, and lost first bytes that read as the freeblock header they became.
#include "engine/v3/RecoverySupport.h"
#include "engine/v3/carve/DeletedRowCarver.h"
#include "engine/v3/carve/RecordCarve.h"
#include "reader/Reader.h"
#include "support/HeadlessHost.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <limits>

using namespace varnel::test;
using namespace varnel::v3;
using varnel::RecoveredValue;

namespace {

// One page of the file, as bytes.
std::string ReadPage(const std::string& path, std::uint64_t offset, std::uint32_t pageSize)
{
    std::string page(pageSize, '\0');
    std::ifstream in(path, std::ios::binary);
    in.seekg(static_cast<std::streamoff>(offset));
    in.read(page.data(), pageSize);
    return page;
}

std::uint32_t U16(const std::string& page, std::uint32_t at)
{
    return std::uint32_t{std::uint8_t(page[at])} << 8 | std::uint8_t(page[at + 1]);
}

// The deleted rows the carver finds in the file for its one table.
carve::CarveResult CarveFile(const std::string& path, std::uint32_t pageSize, const carve::CarveTable& table,
                             TextEncoding encoding = TextEncoding::Utf8)
{
    varnel::Reader_Buffer reader;
    EXPECT_TRUE(reader.Open(path));
    PageSource pages(reader, 0, pageSize, reader.FileSize() / pageSize);
    return carve::DeletedRowCarver(pages, {table}, encoding).Run();
}

} // namespace

TEST(CarvedCellChecks, ValuesStoredAsTheLibraryWritesThem)
{
    struct Case
    {
        const char* name;
        std::uint64_t type;
        RecoveredValue value;
        Affinity affinity;
        bool zeroOneTyped;
        bool stored;
    };
    const Case cases[] = {
        {"one-byte integer", 1, RecoveredValue::Integer(-7), Affinity::Integer, true, true},
        {"0 in a one-byte integer, schema format 4", 1, RecoveredValue::Integer(0), Affinity::Integer, true, false},
        {"1 in a one-byte integer, older format", 1, RecoveredValue::Integer(1), Affinity::Integer, false, true},
        {"two bytes for a one-byte value", 2, RecoveredValue::Integer(127), Affinity::Integer, true, false},
        {"two bytes for a two-byte value", 2, RecoveredValue::Integer(-129), Affinity::Integer, true, true},
        {"six bytes for a four-byte value", 5, RecoveredValue::Integer(-2147483648LL), Affinity::Blob, true, false},
        {"eight bytes for an eight-byte value", 6, RecoveredValue::Integer(1LL << 47), Affinity::Integer, true, true},
        {"whole real in a REAL column", 7, RecoveredValue::Real(3.0), Affinity::Real, true, false},
        {"negative zero in a NUMERIC column", 7, RecoveredValue::Real(-0.0), Affinity::Numeric, true, false},
        {"whole real beyond 2^51", 7, RecoveredValue::Real(4503599627370496.0), Affinity::Integer, true, true},
        {"fraction in a REAL column", 7, RecoveredValue::Real(2.5), Affinity::Real, true, true},
        {"whole real in a column without type", 7, RecoveredValue::Real(6.0), Affinity::Blob, true, true},
        {"NaN", 7, RecoveredValue::Real(std::numeric_limits<double>::quiet_NaN()), Affinity::Blob, true, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(carve::StoredAsWritten({c.type}, {c.value}, {c.affinity}, c.zeroOneTyped), c.stored) << c.name;
}

// Two rows next to each other on a leaf, the upper one deleted first: one free block holds both,
// the lower one's first bytes are the block's header, the upper one's first bytes the header of the
// block it was before the merge. Patching that inner header shows which bytes vouch for the cell.
TEST(CarvedCellChecks, LostBytesMustReadAsAFreeblockHeader)
{
    constexpr std::uint32_t kPageSize = 1024;
    struct Case
    {
        const char* name;
        std::uint32_t at; // offset in the inner header
        std::string bytes;
        std::size_t carved;
    };
    const Case cases[] = {
        {"as the library left it", 0, "", 2},
        {"text where the header was", 0, "abcd", 0},
        {"a next block inside this one", 0, BigEndian16(8), 0},
        {"a block reaching past the free run", 2, BigEndian16(900), 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string path = dir.File("t.db");
        std::vector<std::string> statements{"PRAGMA secure_delete=OFF", "CREATE TABLE t(name TEXT, n INTEGER, note TEXT)"};
        for (int i = 1; i <= 8; ++i)
            statements.push_back("INSERT INTO t VALUES('name " + std::to_string(i) + "'," + std::to_string(i) +
                                 ",'a note of row " + std::to_string(i) + "')");
        statements.push_back("DELETE FROM t WHERE rowid = 5");
        statements.push_back("DELETE FROM t WHERE rowid = 6");
        MakeSqlite3Database(path, statements, kPageSize);
        const std::uint64_t leaf = (RootPageOf(path, "t") - 1) * std::uint64_t{kPageSize};
        const std::string page = ReadPage(path, leaf, kPageSize);
        auto u16 = [&](std::uint32_t at) { return U16(page, at); };
        // The inner header: a last block (next 0) whose size reaches the merged block's end.
        const std::uint32_t block = u16(1);
        ASSERT_NE(block, 0u);
        ASSERT_EQ(u16(block), 0u); // the only block
        const std::uint32_t blockSize = u16(block + 2);
        std::uint32_t inner = 0;
        for (std::uint32_t at = block + 4; at + 4 <= block + blockSize; ++at)
            if (u16(at) == 0 && u16(at + 2) == block + blockSize - at)
                inner = at;
        ASSERT_NE(inner, 0u);
        if (!c.bytes.empty())
            PatchFile(path, leaf + inner + c.at, c.bytes);

        const carve::CarveTable table = CarveTableOf(path, "t", {u"TEXT", u"INTEGER", u"TEXT"});
        const carve::CarveResult result = CarveFile(path, kPageSize, table);
        ASSERT_EQ(result.tableRows[0].size(), c.carved);
        for (const carve::CarvedRow& row : result.tableRows[0])
        {
            ASSERT_EQ(row.values.size(), 3u);
            const std::string n = std::to_string(row.values[1].integer);
            EXPECT_TRUE(n == "5" || n == "6");
            EXPECT_EQ(row.values[0].bytes, "name " + n);
            EXPECT_EQ(row.values[2].bytes, "a note of row " + n);
        }
    }
}

// A table without row ids: a row of 128 bytes or more freed just below a short one freed before it.
// The short one cannot be told (its first two field types went with the header), but the header it
// got says where its block ends: the run's end, so the long row before it ends where it begins.
TEST(CarvedCellChecks, AnUntoldFreedBlockStillEndsTheCellBeforeIt)
{
    constexpr std::uint32_t kPageSize = 1024;
    struct Case
    {
        const char* name;
        std::string shortHeader; // replaces the short row's lost bytes; empty: as the library left them
        std::size_t carved;
    };
    const Case cases[] = {
        {"as the library left it", "", 1},
        {"a block ending short of the run", BigEndian16(0) + BigEndian16(5), 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string path = dir.File("w.db");
        const std::string longBody(150, 'x');
        std::vector<std::string> statements{"PRAGMA secure_delete=OFF",
                                            "CREATE TABLE w(k TEXT PRIMARY KEY, n INTEGER, body TEXT) WITHOUT ROWID"};
        for (int i = 1; i <= 6; ++i)
            statements.push_back("INSERT INTO w VALUES('key" + std::to_string(i) + "'," + std::to_string(i + 20) + ",'" +
                                 (i == 5 ? longBody : "short body " + std::to_string(i)) + "')");
        statements.push_back("DELETE FROM w WHERE k = 'key4'");
        statements.push_back("DELETE FROM w WHERE k = 'key5'");
        MakeSqlite3Database(path, statements, kPageSize);
        const std::uint64_t leaf = (RootPageOf(path, "w") - 1) * std::uint64_t{kPageSize};
        const std::string page = ReadPage(path, leaf, kPageSize);
        const std::size_t shortRow = page.find("key4");
        ASSERT_NE(shortRow, std::string::npos);
        // The short row's cell: payload length, header size, two serial types, then "key4".
        if (!c.shortHeader.empty())
            PatchFile(path, leaf + shortRow - 4, c.shortHeader);

        const carve::CarveTable table = CarveTableOf(path, "w", {u"TEXT", u"INTEGER", u"TEXT"}, false, true);
        const carve::CarveResult result = CarveFile(path, kPageSize, table);
        ASSERT_EQ(result.tableRows[0].size(), c.carved);
        if (c.carved == 1)
        {
            EXPECT_EQ(result.tableRows[0][0].values[0].bytes, "key5");
            EXPECT_EQ(result.tableRows[0][0].values[1].integer, 25);
            EXPECT_EQ(result.tableRows[0][0].values[2].bytes, longBody);
        }
    }
}

// A freed cell whose tail a later, smaller allocation took leaves a block too short for it; its
// remaining bytes can read as a whole shorter cell with a one-byte row id, values shifted into the
// serial types. A middle leaf's freed row ids lie between its neighbours' live ones, all of two
// bytes here: such a reading is no cell of it.
TEST(CarvedCellChecks, RowIdLengthBoundedByTheNeighbouringLeaves)
{
    constexpr std::uint32_t kPageSize = 1024;
    struct Case
    {
        const char* name;
        bool tailTaken;
        std::size_t carved;
    };
    const Case cases[] = {{"the freed cell whole", false, 1}, {"its tail taken", true, 0}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string path = dir.File("t.db");
        std::vector<std::string> statements{"PRAGMA secure_delete=OFF",
                                            "CREATE TABLE t(id INTEGER PRIMARY KEY, a INTEGER, b INTEGER, c INTEGER)",
                                            "BEGIN"};
        for (int i = 1000; i < 1200; ++i)
            statements.push_back("INSERT INTO t VALUES(" + std::to_string(i) + "," + std::to_string(i % 90 + 2) + "," +
                                 std::to_string(100000 + i) + "," + std::to_string(1000000000 - i) + ")");
        statements.push_back("COMMIT");
        statements.push_back("DELETE FROM t WHERE id = 1100");
        MakeSqlite3Database(path, statements, kPageSize);
        std::string file;
        {
            std::ifstream in(path, std::ios::binary);
            file.assign(std::istreambuf_iterator<char>(in), {});
        }
        // The one leaf with a free block holds the freed cell: [lost 4][header 5][values 8].
        std::uint64_t block = 0;
        for (std::uint64_t page = kPageSize; page + kPageSize <= file.size(); page += kPageSize)
            if (std::uint8_t(file[page]) == 0x0D && (file[page + 1] != 0 || file[page + 2] != 0))
                block = page + U16(file, static_cast<std::uint32_t>(page + 1));
        ASSERT_NE(block, 0u);
        if (c.tailTaken)
            PatchFile(path, block + 2, BigEndian16(11));

        const carve::CarveTable table = CarveTableOf(path, "t", {u"INTEGER", u"INTEGER", u"INTEGER", u"INTEGER"}, true);
        const carve::CarveResult result = CarveFile(path, kPageSize, table);
        ASSERT_EQ(result.tableRows[0].size(), c.carved);
        if (c.carved == 1)
        {
            EXPECT_EQ(result.tableRows[0][0].values[1].integer, 1100 % 90 + 2);
            EXPECT_EQ(result.tableRows[0][0].values[2].integer, 101100);
            EXPECT_EQ(result.tableRows[0][0].values[3].integer, 1000000000 - 1100);
        }
    }
}

// A page rebuild leaves copies of live cells in the unallocated space, even with secure_delete on,
// and later writes (cell pointers) overwrite parts of them. A copy with a live row's row id and
// serial types is that row, not a deleted one, whatever its bytes now say; a copy whose row id no
// live row has is carved.
TEST(CarvedCellChecks, DamagedCopyOfALiveRowIsNoDeletedRow)
{
    constexpr std::uint32_t kPageSize = 4096;
    struct Case
    {
        const char* name;
        std::uint8_t rowid; // written into the copy
        std::size_t carved;
    };
    const Case cases[] = {{"the live row's row id", 7, 0}, {"a row id no live row has", 99, 1}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string path = dir.File("t.db");
        std::vector<std::string> statements{"PRAGMA secure_delete=ON",
                                            "CREATE TABLE t(id INTEGER PRIMARY KEY, name TEXT, data BLOB)"};
        for (int i = 1; i <= 20; ++i)
            statements.push_back("INSERT INTO t VALUES(" + std::to_string(i) + ",'name " + std::to_string(i) +
                                 "',x'F2A9ADB981D839D896')");
        MakeSqlite3Database(path, statements, kPageSize);
        const std::uint64_t leaf = (RootPageOf(path, "t") - 1) * std::uint64_t{kPageSize};
        const std::string page = ReadPage(path, leaf, kPageSize);
        auto u16 = [&](std::uint32_t at) { return U16(page, at); };
        // Row 7's cell: payload length, row id 7, then its record; its copy goes into the middle of
        // the unallocated space with the blob's last six bytes overwritten by pointer-like pairs.
        std::uint32_t cell = 0;
        for (std::uint32_t i = 0; i < u16(3); ++i)
            if (std::uint8_t(page[u16(8 + 2 * i) + 1]) == 7)
                cell = u16(8 + 2 * i);
        ASSERT_NE(cell, 0u);
        std::string copy = page.substr(cell, 1 + 1 + std::uint8_t(page[cell]));
        copy[1] = static_cast<char>(c.rowid);
        copy.replace(copy.size() - 6, 6, "\x0a\x59\x0a\x59\x0a\x59");
        const std::uint32_t at = (8 + 2 * u16(3) + u16(5)) / 2;
        PatchFile(path, leaf + at, copy);

        const carve::CarveTable table = CarveTableOf(path, "t", {u"INTEGER", u"TEXT", u"BLOB"}, true);
        const carve::CarveResult result = CarveFile(path, kPageSize, table);
        ASSERT_EQ(result.tableRows[0].size(), c.carved);
        if (c.carved == 1)
        {
            EXPECT_EQ(result.tableRows[0][0].rowid, 99);
            EXPECT_EQ(result.tableRows[0][0].values[1].bytes, "name 7");
        }
    }
}

// Carved text of a UTF-16 file: nearly any bytes are code units, so text read one byte out of step
// (ASCII from its second byte on) and what the library never writes (U+0000, a lone surrogate) rule
// a reading out.
TEST(CarvedCellChecks, Utf16TextAsTheLibraryWritesIt)
{
    struct Case
    {
        const char* name;
        std::string bytes; // UTF-16LE
        bool kept;
    };
    const Case cases[] = {
        {"ASCII", std::string("a\0-\0" "3\0" "6\0", 8), true},
        {"ASCII one byte out of step", std::string("\0a\0-\0" "3\0" "6", 8), false},
        {"Chinese with two units of a zero low byte", std::string("\0N\0N\x2DN", 6), true},
        {"U+0000", std::string("a\0\0\0", 4), false},
        {"a lone surrogate", std::string("a\0\x00\xDC", 4), false},
        {"a surrogate pair", std::string("\x3D\xD8\x00\xDE", 4), true},
    };
    for (const Case& c : cases)
    {
        varnel::RecoveredRow row;
        const std::vector<std::uint64_t> types{13 + 2 * c.bytes.size()};
        EXPECT_EQ(carve::DecodeCarvedValues(types, reinterpret_cast<const std::uint8_t*>(c.bytes.data()), c.bytes.size(),
                                            TextEncoding::Utf16le, row),
                  c.kept)
            << c.name;
    }
}

// A table without row ids in UTF-16: two long rows freed one after the other, the lower one first, so
// the upper one keeps its first bytes; then a later allocation takes all of the upper one but six
// bytes. The run now ends six bytes past the lower row, in the upper one's remnant: a reading of the
// lower row that swallows them (its first field three characters longer, every field after it
// shifted) is as consistent as the true one, so it is not returned. With the upper row whole, the
// upper row comes back (the lower one's lost first type leaves it a fragment's width of doubt).
TEST(CarvedCellChecks, RemnantEndingARunLeavesTheRowBeforeItUntold)
{
    constexpr std::uint32_t kPageSize = 4096;
    for (const bool remnant : {false, true})
    {
        SCOPED_TRACE(remnant ? "remnant" : "whole");
        TempDir dir;
        const std::string path = dir.File("w.db");
        std::vector<std::string> statements{"PRAGMA encoding='UTF-16le'", "PRAGMA secure_delete=OFF",
                                            "CREATE TABLE w(k TEXT PRIMARY KEY, n INTEGER, body TEXT, note TEXT) WITHOUT ROWID"};
        for (int i = 10; i < 20; ++i)
            statements.push_back("INSERT INTO w VALUES('key-" + std::to_string(i) +
                                 "',1,'alpha bravo charlie delta echo foxtrot golf hotel india juliet " +
                                 std::to_string(i * 7) + "','note " + std::to_string(i) + "')");
        statements.push_back("DELETE FROM w WHERE k = 'key-15'");
        statements.push_back("DELETE FROM w WHERE k = 'key-14'");
        MakeSqlite3Database(path, statements, kPageSize);
        const std::uint64_t leaf = (RootPageOf(path, "w") - 1) * std::uint64_t{kPageSize};
        const std::string page = ReadPage(path, leaf, kPageSize);
        auto u16 = [&](std::uint32_t at) { return U16(page, at); };
        const std::uint32_t block = u16(1);
        ASSERT_NE(block, 0u);
        ASSERT_EQ(u16(block), 0u);
        // key-15's cell starts the block; key-14's follows it with its own first bytes.
        const std::size_t upper = page.find(std::string("k\0e\0y\0-\0" "1\0" "4\0", 12), block);
        ASSERT_NE(upper, std::string::npos);
        // The upper cell: a two-byte payload length, the header (size, then one type byte each but the
        // body's two), then the key; six bytes of it are left.
        const std::uint32_t upperCell = static_cast<std::uint32_t>(upper) - 2 - 6;
        if (remnant)
            PatchFile(path, leaf + block + 2, BigEndian16(static_cast<std::uint16_t>(upperCell + 6 - block)));

        const carve::CarveTable table = CarveTableOf(path, "w", {u"TEXT", u"INTEGER", u"TEXT", u"TEXT"}, false, true);
        const carve::CarveResult result = CarveFile(path, kPageSize, table, TextEncoding::Utf16le);
        ASSERT_EQ(result.tableRows[0].size(), remnant ? 0u : 1u);
        if (!remnant)
        {
            EXPECT_EQ(result.tableRows[0][0].values[0].bytes, "key-14");
            EXPECT_EQ(result.tableRows[0][0].values[3].bytes, "note 14");
        }
    }
}

// A row of a table without row ids updated to a longer one: its old copy is freed, merged with the
// freed row above it, and the new copy takes the tail of that block, cutting the old copy short. A
// reading of the cut copy shortens its key to fit (its other fields shifted): the new copy right after
// the run begins with the whole key, so the reading is left out.
TEST(CarvedCellChecks, OldCopyCutByItsNewCopyIsNotMisread)
{
    constexpr std::uint32_t kPageSize = 4096;
    TempDir dir;
    const std::string path = dir.File("w.db");
    std::vector<std::string> statements{"PRAGMA secure_delete=OFF",
                                        "CREATE TABLE w(k TEXT PRIMARY KEY, n INTEGER, body TEXT, note TEXT) WITHOUT ROWID"};
    for (int i = 10; i < 20; ++i)
        statements.push_back("INSERT INTO w VALUES('key-" + std::to_string(i) +
                             "-abcdefghijklmnopqrst',1,'alpha bravo charlie delta echo foxtrot golf hotel india juliet kilo lima mike "
                             "november oscar papa quebec romeo sierra tango " +
                             std::to_string(i * 7) + "','note " + std::to_string(i) + "')");
    statements.push_back("DELETE FROM w WHERE k = 'key-13-abcdefghijklmnopqrst'");
    statements.push_back("UPDATE w SET body = body || ' updated' WHERE k = 'key-14-abcdefghijklmnopqrst'");
    MakeSqlite3Database(path, statements, kPageSize);

    const carve::CarveTable table = CarveTableOf(path, "w", {u"TEXT", u"INTEGER", u"TEXT", u"TEXT"}, false, true);
    const carve::CarveResult result = CarveFile(path, kPageSize, table);
    for (const carve::CarvedRow& row : result.tableRows[0])
        EXPECT_EQ(row.values[0].bytes, "key-13-abcdefghijklmnopqrst");
}
