// Damaged-file corpus: sound databases made with libsqlite3, damaged the ways real files break. For
// each damage the whole headless process (detection, scan, preview of every object, save) must end
// normally, and every row stored on an undamaged leaf page whose path from the root is intact must be
// in the repaired database, value for value.
#include "engine/v3/RecoverySupport.h"
#include "hardening/Sqlite3PageMap.h"
#include "support/RecoveryDrivers.h"

#include "platform/TextConvert.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <random>
#include <set>
#include <sqlite3.h>

using namespace varnel;
using namespace varnel::test;

namespace {

// ExpectNormalEnd requires this exact dialog text, so a run counts as normal only if the scan
// reached its completion message rather than an error path.
const std::u16string kCompleted = u"Scanning process for selected file has been completed successfully.";

// What a damage costs: pages that are unreadable or unreachable, and single rows.
struct Lost
{
    // A leaf whose own page, or any page on its path from the root, is in this set adds no
    // expected rows (see Touched). Overflow pages listed here also disqualify every cell whose
    // chain uses them.
    std::set<std::uint32_t> pages;
    // Single rows lost while their leaf stays intact, as (table, rowid), e.g. {"big", 4} when one
    // page of that row's overflow chain is zeroed.
    std::set<std::pair<std::string, std::int64_t>> rows;
};

// One way to break a file. The name becomes part of the test name. apply edits the bytes in place,
// guided by the page map of the undamaged file, and records in lost what the damage costs.
struct Damage
{
    std::string name;
    std::function<void(std::string& bytes, const PageMap& map, Lost& lost)> apply;
};

// wide's 3000 rows must reach three levels at 512-byte pages (asserted in the test). big's values
// run from 1500 to 12000 bytes, so each spills into an overflow chain. The trigger adds one
// noalias row per big insert, so noalias ends with 408 rows.
std::vector<std::string> SourceStatements()
{
    // Every object first: the schema's pages come first in the file, the rows after them.
    return {
        "CREATE TABLE wide(id INTEGER PRIMARY KEY, t TEXT, r REAL, b BLOB)",
        "CREATE TABLE noalias(a TEXT, n INTEGER)",
        "CREATE TABLE big(id INTEGER PRIMARY KEY, v, tail TEXT)",
        "CREATE INDEX wide_t ON wide(t)",
        "CREATE VIEW wide_view AS SELECT id, t FROM wide WHERE id < 10",
        "CREATE TRIGGER big_log AFTER INSERT ON big BEGIN INSERT INTO noalias VALUES(new.tail, new.id); END",
        "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x+1 FROM c WHERE x<3000) "
        "INSERT INTO wide SELECT x, printf('row %d %.*c', x, x % 17, 'w'), x * 0.25, "
        "CASE WHEN x % 5 = 0 THEN randomblob(x % 23) END FROM c",
        "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x+1 FROM c WHERE x<400) "
        "INSERT INTO noalias SELECT 'n' || x, x * 7 FROM c",
        "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x+1 FROM c WHERE x<8) "
        "INSERT INTO big SELECT x, CASE WHEN x % 2 THEN randomblob(1500 * x) ELSE printf('%.*c', 1200 * x, 'o') END, "
        "'after ' || x FROM c",
    };
}

// ---- byte edits

void Zero(std::string& b, std::uint64_t at, std::uint64_t n) { b.replace(at, n, n, '\0'); }
// Big-endian, as the file format stores its integers; only the low 16 bits of v are written.
void PutU16(std::string& b, std::uint64_t at, std::uint32_t v)
{
    b[at] = static_cast<char>(v >> 8);
    b[at + 1] = static_cast<char>(v & 0xFF);
}
void PutU32(std::string& b, std::uint64_t at, std::uint32_t v)
{
    PutU16(b, at, v >> 16);
    PutU16(b, at + 2, v & 0xFFFF);
}
// Big-endian read of four bytes: each step shifts the value left one byte and adds the next.
std::uint32_t GetU32(const std::string& b, std::uint64_t at)
{
    std::uint32_t v = 0;
    for (int i = 0; i < 4; ++i)
        v = v << 8 | static_cast<std::uint8_t>(b[at + i]);
    return v;
}

// at() throws std::out_of_range for a table the map lacks, so a damage aimed at an absent table
// fails loudly.
const TableTree& Table(const PageMap& map, const std::string& name) { return map.tables.at(name); }
// Interior pages one level below the root.
std::vector<std::uint32_t> SecondLevel(const TableTree& t)
{
    // path[1] is the page below the root on a leaf's path. A leaf with a shorter path sits in a
    // two-level tree and is skipped. Only adjacent repeats are dropped, so this relies on leaves
    // that share a parent being listed together.
    std::vector<std::uint32_t> pages;
    for (const LeafPage& leaf : t.leaves)
        if (leaf.path.size() >= 2 && (pages.empty() || pages.back() != leaf.path[1]))
            pages.push_back(leaf.path[1]);
    return pages;
}
// Children of an interior page, in key order (the right-most child last).
std::vector<std::uint32_t> Children(const std::string& b, const PageMap& map, std::uint32_t page)
{
    // Interior page layout: the cell count is at bytes 3 and 4, the cell pointer array starts at
    // byte 12 and the right-most child is at byte 8.
    const std::uint64_t start = PageOffset(map, page);
    const std::uint32_t cells = static_cast<std::uint8_t>(b[start + 3]) << 8 | static_cast<std::uint8_t>(b[start + 4]);
    std::vector<std::uint32_t> children;
    for (std::uint32_t i = 0; i < cells; ++i)
    {
        const std::uint32_t cell = static_cast<std::uint8_t>(b[start + 12 + 2 * i]) << 8 |
                                   static_cast<std::uint8_t>(b[start + 13 + 2 * i]);
        // Each interior cell begins with the four-byte number of its left child.
        children.push_back(GetU32(b, start + cell));
    }
    children.push_back(GetU32(b, start + 8));
    return children;
}
// A page and every page below it.
void LoseSubtree(const PageMap& map, std::uint32_t page, Lost& lost)
{
    // Interior pages under page are not inserted themselves, but every leaf below them is, and
    // that is what Touched checks.
    lost.pages.insert(page);
    for (const auto& [name, t] : map.tables)
        for (const LeafPage& leaf : t.leaves)
            if (leaf.page == page || std::find(leaf.path.begin(), leaf.path.end(), page) != leaf.path.end())
                lost.pages.insert(leaf.page);
}

std::vector<Damage> Damages()
{
    return {
        {"truncated_at_page_boundary",
         [](std::string& b, const PageMap& map, Lost& lost) {
             // Keeps two thirds of the whole pages, e.g. 300 pages gives keep = 200 and a file of
             // 200 full pages. Every page number after keep, up to a wide bound, is counted lost.
             const std::uint32_t keep = static_cast<std::uint32_t>(b.size() / map.pageSize * 2 / 3);
             b.resize(std::uint64_t(keep) * map.pageSize);
             for (std::uint32_t p = keep + 1; p <= keep + 100000; ++p)
                 lost.pages.insert(p);
         }},
        {"truncated_mid_page",
         [](std::string& b, const PageMap& map, Lost& lost) {
             const std::uint32_t keep = static_cast<std::uint32_t>(b.size() / map.pageSize / 2);
             // The cut falls pageSize/2 + 3 bytes into page keep+1 (259 bytes at 512-byte pages),
             // so that page is only partly there and counts as lost with all the pages after it.
             b.resize(std::uint64_t(keep) * map.pageSize + map.pageSize / 2 + 3);
             for (std::uint32_t p = keep + 1; p <= keep + 100000; ++p)
                 lost.pages.insert(p);
         }},
        {"foreign_bytes_before_header",
         [](std::string& b, const PageMap&, Lost&) { b.insert(0, std::string(777, '\x5A') + "not a header"); }},
        {"interior_page_zeroed",
         [](std::string& b, const PageMap& map, Lost& lost) {
             // The second interior page below wide's root, zeroed together with everything it led
             // to. at(1) relies on the three-level precondition checked in the test.
             const std::uint32_t page = SecondLevel(Table(map, "wide")).at(1);
             Zero(b, PageOffset(map, page), map.pageSize);
             LoseSubtree(map, page, lost);
         }},
        {"leaf_page_zeroed",
         [](std::string& b, const PageMap& map, Lost& lost) {
             const auto& leaves = Table(map, "wide").leaves;
             // A leaf in the middle of wide. Only that page is lost, and its siblings stay
             // reachable through intact interior pages.
             const std::uint32_t page = leaves[leaves.size() / 2].page;
             Zero(b, PageOffset(map, page), map.pageSize);
             lost.pages.insert(page);
         }},
        {"overflow_page_zeroed",
         [](std::string& b, const PageMap& map, Lost& lost) {
             for (const LeafPage& leaf : Table(map, "big").leaves)
                 for (const RowCell& row : leaf.rows)
                     if (row.rowid == 4 && row.overflow.size() >= 2)
                     {
                         // Zeroes the second overflow page of row 4 only. The first page of the
                         // chain stays intact, yet the row as a whole counts as lost.
                         Zero(b, PageOffset(map, row.overflow[1]), map.pageSize);
                         lost.pages.insert(row.overflow[1]);
                         lost.rows.insert({"big", 4});
                         return;
                     }
             // FAIL returns from the lambda and marks the test failed if big's layout gave row 4
             // fewer than two overflow pages.
             FAIL() << "no overflow chain of two pages";
         }},
        {"file_header_partly_zeroed", // keeps the magic, the page size and the encoding
         [](std::string& b, const PageMap&, Lost&) {
             // Zeroes bytes 24 to 55 and 60 to 99 but keeps bytes 0 to 23 and 56 to 59. No page is
             // recorded lost, so every row is still expected.
             Zero(b, 24, 32);
             Zero(b, 60, 40);
         }},
        {"schema_page_partly_zeroed",
         [](std::string& b, const PageMap& map, Lost& lost) {
             // The second half of page 1 is zeroed. Marking page 1 lost makes every schema record
             // unreadable in SchemaRecordIntact, so no rows are expected and only the normal end
             // is checked.
             Zero(b, map.pageSize / 2, map.pageSize / 2);
             lost.pages.insert(1); // the schema root: on the path of every schema record
         }},
        {"random_bytes_flipped_in_leaves",
         [](std::string& b, const PageMap& map, Lost& lost) {
             // A fixed seed makes the flipped bytes the same on every run.
             std::mt19937 random(20261212);
             for (const char* name : {"wide", "noalias"})
             {
                 const auto& leaves = Table(map, name).leaves;
                 // Spreads the damage: step = leaves/4 + 1, e.g. 20 leaves gives leaves 1, 7, 13
                 // and 19.
                 for (std::size_t i = 1; i < leaves.size(); i += leaves.size() / 4 + 1)
                 {
                     // Each XOR uses 1 to 255, so the byte it hits always changes. One page takes
                     // 24 flips, and the whole leaf then counts as lost.
                     for (int flip = 0; flip < 24; ++flip)
                         b[PageOffset(map, leaves[i].page) + random() % map.pageSize] ^=
                             static_cast<char>(1 + random() % 255);
                     lost.pages.insert(leaves[i].page);
                 }
             }
         }},
        {"cell_pointer_outside_page",
         [](std::string& b, const PageMap& map, Lost& lost) {
             const LeafPage& leaf = Table(map, "wide").leaves.at(3);
             // On a leaf the cell pointer array starts at byte 8. The first pointer is set to
             // 0xFFF0, past the end of a 512-byte page, and the second to the page's last byte.
             PutU16(b, PageOffset(map, leaf.page) + 8, 0xFFF0);
             PutU16(b, PageOffset(map, leaf.page) + 10, map.pageSize - 1);
             lost.pages.insert(leaf.page);
         }},
        {"child_points_to_its_own_page",
         [](std::string& b, const PageMap& map, Lost& lost) {
             const std::uint32_t page = SecondLevel(Table(map, "wide")).at(0);
             const std::uint64_t start = PageOffset(map, page);
             // The first cell pointer of this interior page, read from byte 12. The cell it points
             // to begins with the left child, which is then replaced by the page's own number.
             const std::uint32_t cell = static_cast<std::uint8_t>(b[start + 12]) << 8 | static_cast<std::uint8_t>(b[start + 13]);
             // The old left child's subtree becomes unreachable, while the page's other children
             // stay in place and keep their rows expected.
             LoseSubtree(map, GetU32(b, start + cell), lost);
             PutU32(b, start + cell, page);
         }},
        {"child_points_to_an_ancestor",
         [](std::string& b, const PageMap& map, Lost& lost) {
             const TableTree& wide = Table(map, "wide");
             const std::uint32_t page = SecondLevel(wide).at(2);
             LoseSubtree(map, Children(b, map, page).back(), lost);
             // The right-most pointer at byte 8 now names wide's root, so a walk down this page
             // meets the root again. The old right-most child's subtree is lost.
             PutU32(b, PageOffset(map, page) + 8, wide.root);
         }},
        {"overflow_chain_loops",
         [](std::string& b, const PageMap& map, Lost& lost) {
             for (const LeafPage& leaf : Table(map, "big").leaves)
                 for (const RowCell& row : leaf.rows)
                     if (row.rowid == 7 && row.overflow.size() >= 3)
                     {
                         // The first four bytes of an overflow page name the next page in the
                         // chain. Pointing the last page back to the first turns the chain into a
                         // cycle. The pages stay readable, so only row 7 is lost.
                         PutU32(b, PageOffset(map, row.overflow.back()), row.overflow.front());
                         lost.rows.insert({"big", 7});
                         return;
                     }
             FAIL() << "no overflow chain of three pages";
         }},
        {"row_key_of_a_later_leaf", // a damaged key equal to a sound row's key further on
         [](std::string& b, const PageMap& map, Lost& lost) {
             const auto& leaves = Table(map, "wide").leaves;
             // Row 0 of leaf 20 gets the rowid of row 0 of leaf 30. Only the damaged row counts as
             // lost, and the sound row with that key must still come back.
             const RowCell& damaged = leaves.at(20).rows.at(0);
             const std::int64_t taken = leaves.at(30).rows.at(0).rowid;
             std::uint64_t at = PageOffset(map, leaves.at(20).page) + damaged.cellOffset;
             // A table leaf cell starts with the payload size varint. This loop skips its
             // continuation bytes and the ++ below steps past its last byte.
             while (static_cast<std::uint8_t>(b[at]) & 0x80)
                 ++at;
             ++at; // the rowid varint: two bytes for keys from 128 to 16383
             // ASSERT returns from the lambda before any write if either varint is not two bytes
             // long, because overwriting two bytes must keep the cell layout.
             ASSERT_TRUE(damaged.rowid >= 128 && taken >= 128 && taken < 16384);
             // Two-byte varint: high seven bits with the continuation flag, then the low seven
             // bits. For example, 1000 is written as 0x87 then 0x68.
             b[at] = static_cast<char>(0x80 | (taken >> 7));
             b[at + 1] = static_cast<char>(taken & 0x7F);
             lost.rows.insert({"wide", damaged.rowid});
         }},
        {"huge_cell_count",
         [](std::string& b, const PageMap& map, Lost& lost) {
             const LeafPage& leaf = Table(map, "noalias").leaves.at(1);
             // A cell count of 65535 claims far more pointers than fit in one page, so the leaf
             // counts as lost.
             PutU16(b, PageOffset(map, leaf.page) + 3, 0xFFFF);
             lost.pages.insert(leaf.page);
         }},
        {"record_header_claims_a_huge_size",
         [](std::string& b, const PageMap& map, Lost& lost) {
             const LeafPage& leaf = Table(map, "wide").leaves.at(5);
             const RowCell& row = leaf.rows.at(2);
             // Payload size and rowid are one- and two-byte varints here; the record header follows.
             std::uint64_t at = PageOffset(map, leaf.page) + row.cellOffset;
             // Skips the payload size varint and then the rowid varint, leaving at on the first
             // byte of the record header size.
             while (static_cast<std::uint8_t>(b[at]) & 0x80)
                 ++at;
             ++at;
             while (static_cast<std::uint8_t>(b[at]) & 0x80)
                 ++at;
             ++at;
             // 0x7F << 7 | 0x7F = 16383.
             b[at] = '\xFF';
             b[at + 1] = '\x7F'; // header size 16383 in a record of a few dozen bytes
             lost.rows.insert({"wide", row.rowid});
         }},
    };
}

// ---- expectations

std::string Key(const std::vector<ColumnValue>& row)
{
    // Each column's type, integer, real bits, byte count and bytes all go into the key, so two
    // rows match only when every field does. The count keeps bytes that contain separators from
    // colliding.
    std::string key;
    for (const ColumnValue& v : row)
        key += std::to_string(v.type) + ":" + std::to_string(v.integer) + ":" + std::to_string(v.realBits) + ":" +
               std::to_string(v.bytes.size()) + ":" + v.bytes + "|";
    return key;
}

bool Touched(const Lost& lost, const LeafPage& leaf)
{
    return lost.pages.count(leaf.page) ||
           std::any_of(leaf.path.begin(), leaf.path.end(), [&](std::uint32_t p) { return lost.pages.count(p); });
}
bool Touched(const Lost& lost, const RowCell& cell)
{
    return std::any_of(cell.overflow.begin(), cell.overflow.end(), [&](std::uint32_t p) { return lost.pages.count(p); });
}

// True when the schema record of table is readable: its leaf, path and overflow pages untouched.
bool SchemaRecordIntact(const PageMap& map, const Lost& lost, const std::string& table)
{
    // at() throws when the map has no schema record for the table. A rowid found on no schema leaf
    // makes the record count as unreadable.
    const std::int64_t rowid = map.schemaRowids.at(table);
    for (const LeafPage& leaf : map.schema.leaves)
        for (const RowCell& cell : leaf.rows)
            if (cell.rowid == rowid)
                return !Touched(lost, leaf) && !Touched(lost, cell);
    return false;
}

// Rows of the original that the damage leaves intact: the table's schema record readable, the row on
// a leaf whose path is untouched, with its overflow chain whole.
std::map<std::string, std::vector<std::vector<ColumnValue>>> ExpectedRows(const std::string& original,
                                                                          const PageMap& map, const Lost& lost)
{
    std::map<std::string, std::vector<std::vector<ColumnValue>>> expected;
    for (const auto& [name, tree] : map.tables)
    {
        const auto rows = ReadTableByRowid(original, name);
        // The entry is created before the schema check, so a table with an unreadable schema
        // record still appears, with no rows.
        auto& out = expected[name];
        if (!SchemaRecordIntact(map, lost, name))
            continue;
        for (const LeafPage& leaf : tree.leaves)
        {
            if (Touched(lost, leaf))
                continue;
            for (const RowCell& cell : leaf.rows)
                if (!lost.rows.count({name, cell.rowid}) && !Touched(lost, cell))
                    out.push_back(rows.at(cell.rowid));
        }
    }
    return expected;
}

// Empty when every expected row is in the repaired table (as often as expected); else the first miss.
std::string MissingRows(const std::string& repaired, const std::string& table,
                        const std::vector<std::vector<ColumnValue>>& expected)
{
    // With nothing expected, the repaired file is not opened, so a table that is absent from it
    // passes.
    if (expected.empty())
        return "";
    std::map<std::string, int> present;
    try
    {
        // Any exception from the read, such as a missing table, becomes the failure text.
        for (const auto& row : ReadTable(repaired, table))
            ++present[Key(row)];
    }
    catch (const std::exception& e)
    {
        return e.what();
    }
    std::size_t missing = 0;
    std::string first;
    // A multiset match: each expected row uses up one copy. present[] starts absent keys at 0, so
    // a row expected twice but found once counts one miss. The first miss is described by its
    // first column.
    for (const auto& row : expected)
        if (present[Key(row)]-- <= 0 && missing++ == 0)
            first = row.empty() ? "?" : Describe(row.front());
    return missing ? table + ": " + std::to_string(missing) + " of " + std::to_string(expected.size()) +
                         " intact rows missing, first with " + first
                   : "";
}

std::string IntegrityOf(const std::string& path)
{
    sqlite3* db = nullptr;
    std::string result = "cannot open";
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK)
    {
        sqlite3_stmt* s = nullptr;
        if (sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &s, nullptr) == SQLITE_OK &&
            sqlite3_step(s) == SQLITE_ROW)
            result = reinterpret_cast<const char*>(sqlite3_column_text(s, 0));
        sqlite3_finalize(s);
    }
    // Close runs on both paths.
    sqlite3_close(db);
    return result;
}

std::string LogText(const HeadlessHost& host)
{
    std::string text;
    // Log lines joined as UTF-8, attached to failing assertions so a failure shows what the
    // process reported.
    for (const std::u16string& line : host.LogLines())
        text += Utf16ToUtf8(line) + "\n";
    return text;
}

// The process ended by itself, with its messages, and left nothing running.
void ExpectNormalEnd(const HeadlessHost& host, const RecoveryOutcome& outcome)
{
    // These checks need the scan to have run and finished on its own, with no worker left and the
    // application idle and back to browsing.
    EXPECT_FALSE(outcome.faulted);
    EXPECT_TRUE(outcome.scanned);
    EXPECT_TRUE(host.dialogs.Saw(kCompleted));
    EXPECT_FALSE(host.frame->IsWorkerRunning());
    EXPECT_EQ(host.app.m_nProcessRunning.load(), ProcessState::Idle);
    EXPECT_EQ(host.app.m_nOutputStage.load(), OutputStage::Browsing);
}

struct Sqlite3Source
{
    const char* encoding;
    int pageSize;
};
void PrintTo(const Sqlite3Source& s, std::ostream* os) { *os << s.encoding << " " << s.pageSize; }
void PrintTo(const Damage& d, std::ostream* os) { *os << d.name; }

// Each case is one source format paired with one damage, run through the full headless process.
class Sqlite3DamagedFile : public testing::TestWithParam<std::tuple<Sqlite3Source, Damage>>
{
};

TEST_P(Sqlite3DamagedFile, EndsNormallyAndKeepsEveryIntactRow)
{
    const auto& [source, damage] = GetParam();
    TempDir dir;
    const std::string original = dir.File("original.db");
    MakeSqlite3Database(original, SourceStatements(), source.pageSize, source.encoding);
    const PageMap map = ReadPageMap(original);
    // Several damages pick second-level pages by index up to 2, so wide must have at least three
    // of them.
    ASSERT_GE(SecondLevel(map.tables.at("wide")).size(), 3u) << "the wide table needs three levels";

    std::string bytes = ReadFileBytes(original);
    Lost lost;
    damage.apply(bytes, map, lost);
    const std::string damaged = dir.File("damaged.db");
    WriteFileBytes(damaged, bytes);

    HeadlessHost host;
    // The UTF-16 copies carve deleted records too: the live rows must come out the same.
    const RecoveryOutcome outcome =
        RunHeadlessRecovery(host, damaged, {.deleted = std::string(source.encoding) == "UTF-16le"});
    ExpectNormalEnd(host, outcome);

    const auto expected = ExpectedRows(original, map, lost);
    const bool anyExpected =
        std::any_of(expected.begin(), expected.end(), [](const auto& e) { return !e.second.empty(); });
    const std::string repaired = dir.File("Repaired_damaged.db");
    // When the damage leaves nothing expected, as with the schema page, only the normal end is
    // checked and no save is required.
    if (!anyExpected)
        return;
    ASSERT_TRUE(outcome.saved) << LogText(host);
    ASSERT_TRUE(std::filesystem::exists(repaired)) << LogText(host);
    EXPECT_EQ(IntegrityOf(repaired), "ok");
    for (const auto& [table, rows] : expected)
        EXPECT_EQ(MissingRows(repaired, table, rows), "");
}

INSTANTIATE_TEST_SUITE_P(
    Corpus, Sqlite3DamagedFile,
    testing::Combine(testing::Values(Sqlite3Source{"UTF-8", 512}, Sqlite3Source{"UTF-16le", 512}),
                     testing::ValuesIn(Damages())),
    [](const auto& info) {
        const Sqlite3Source& s = std::get<0>(info.param);
        // gtest names allow only letters, digits and underscores, so the dash is removed: "UTF-8"
        // becomes "UTF8" in e.g. UTF8_512_leaf_page_zeroed.
        std::string name = std::string(s.encoding) + "_" + std::to_string(s.pageSize) + "_" + std::get<1>(info.param).name;
        name.erase(std::remove(name.begin(), name.end(), '-'), name.end());
        return name;
    });

// ---- SQLite 2.1: damaged copies of the fixtures (pages of 1024 bytes, banner at byte 0)

constexpr std::uint64_t kSqlite2Page = 1024;

// Little-endian, unlike the big-endian readers above, as these fixture pages are read.
std::uint16_t GetU16Le(const std::string& b, std::uint64_t at)
{
    return static_cast<std::uint16_t>(static_cast<std::uint8_t>(b[at]) | static_cast<std::uint8_t>(b[at + 1]) << 8);
}

struct Sqlite2Damage
{
    std::string name;
    std::function<void(std::string& bytes)> apply;
    // Defaults to false. Only a damage that merely reorders reachable data can set it.
    bool keepsEveryRow = false; // every row stays reachable (checked on the fixture whose page 3 holds rows)
};

std::vector<Sqlite2Damage> Sqlite2Damages()
{
    return {
        {"truncated_mid_page", [](std::string& b) { b.resize(b.size() / 2 / kSqlite2Page * kSqlite2Page + 517); }},
        {"third_page_zeroed", [](std::string& b) { Zero(b, 2 * kSqlite2Page, kSqlite2Page); }},
        {"cell_chain_loops", // the last cell of page 3 leads back to its first
         [](std::string& b) {
             const std::uint64_t page = 2 * kSqlite2Page;
             // The walk starts from the offset read at byte 4 of page 3. Each cell's next offset
             // is read at cell + 6, and zero ends the walk. The guard bounds the walk at 1000
             // steps if the fixture already loops.
             const std::uint16_t first = GetU16Le(b, page + 4);
             std::uint16_t last = first;
             for (int guard = 0; guard < 1000 && GetU16Le(b, page + last + 6) != 0; ++guard)
                 last = GetU16Le(b, page + last + 6);
             // The last cell's zero link is replaced, low byte first, by the first cell's offset.
             b[page + last + 6] = static_cast<char>(first & 0xFF);
             b[page + last + 7] = static_cast<char>(first >> 8);
         },
         true},
    };
}

void PrintTo(const Sqlite2Damage& d, std::ostream* os) { *os << d.name; }

class Sqlite2DamagedFile : public testing::TestWithParam<std::tuple<std::string, Sqlite2Damage>>
{
};

TEST_P(Sqlite2DamagedFile, EndsNormally)
{
    const auto& [fixture, damageCase] = GetParam();
    Sqlite2Damage damage = damageCase;
    // The claim holds only for basic, whose page 3 is a leaf of rows; for the other fixtures only
    // the normal end and a sound save are checked.
    damage.keepsEveryRow = damage.keepsEveryRow && fixture == "basic"; // basic's page 3 is a leaf of rows
    TempDir dir;
    std::string bytes = ReadFileBytes(std::string(VARNEL_FIXTURES_DIR) + "/sqlite2/" + fixture + ".db");
    damage.apply(bytes);
    const std::string damaged = dir.File("damaged.db");
    WriteFileBytes(damaged, bytes);

    HeadlessHost host;
    const RecoveryOutcome outcome = RunHeadlessRecovery(host, damaged, {});
    ExpectNormalEnd(host, outcome);
    // Unlike the SQLite 3 cases, every damaged 2.1 copy must still produce a saved file that
    // passes the integrity check.
    ASSERT_TRUE(outcome.saved) << LogText(host);
    EXPECT_EQ(IntegrityOf(dir.File("Repaired_damaged.db")), "ok");
    if (damage.keepsEveryRow)
    {
        // Only the chain between the cells was damaged: the save holds what the sound file's save holds.
        const std::string sound = dir.File("sound.db");
        // The undamaged fixture is recovered in the same way, and its repaired file is the
        // reference; the test expects an empty comparison result.
        WriteFileBytes(sound, ReadFileBytes(std::string(VARNEL_FIXTURES_DIR) + "/sqlite2/" + fixture + ".db"));
        HeadlessHost soundHost;
        ASSERT_TRUE(RunHeadlessRecovery(soundHost, sound, {false, true}).saved);
        EXPECT_EQ(CompareDatabases(dir.File("Repaired_sound.db"), dir.File("Repaired_damaged.db")), "");
    }
}

// Four fixtures times three damages make twelve cases, named fixture_damage.
INSTANTIATE_TEST_SUITE_P(Corpus, Sqlite2DamagedFile,
                         testing::Combine(testing::Values("basic", "overflow", "many_rows", "long_schema"),
                                          testing::ValuesIn(Sqlite2Damages())),
                         [](const auto& info) { return std::get<0>(info.param) + "_" + std::get<1>(info.param).name; });

} // namespace
