// Rows that the repaired database refuses: a recovered table whose constraints the damaged file's rows
// break. The repaired table must hold what inserting the rows one at a time, each on its own, would store
// (whatever ON CONFLICT rule the table declares), and each refused row is reported once.
#include "engine/v3/RecoverySupport.h"

#include "platform/TextConvert.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <sqlite3.h>

using namespace varnel;
using namespace varnel::test;

namespace {

constexpr int kRows = 300; // several whole batches and a short last one
// Rows whose key repeats row 1's; 70 and 71 fall in one batch, 299 in the last one.
const std::set<int> kRepeatedKeys = {5, 70, 71, 200, 299};

std::string KeyOf(int i) { return std::to_string(kRepeatedKeys.count(i) ? 1 : i); }
std::string TextOf(int i) { return i % 7 == 0 ? "NULL" : "'row " + std::to_string(i) + "'"; }

// What separate connections store: each row inserted alone, in a transaction of its own.
std::vector<std::vector<ColumnValue>> StoredOneByOne(const std::string& path, const std::string& create,
                                                     int& refused)
{
    MakeSqlite3Database(path, {create});
    sqlite3* db = nullptr;
    sqlite3_open(path.c_str(), &db);
    sqlite3_exec(db, "PRAGMA synchronous=OFF", nullptr, nullptr, nullptr);
    refused = 0;
    for (int i = 1; i <= kRows; ++i)
    {
        const std::string insert = "INSERT INTO t(k, v) VALUES(" + KeyOf(i) + ", " + TextOf(i) + ")";
        if (sqlite3_exec(db, insert.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK)
            ++refused;
    }
    sqlite3_close(db);
    return ReadTable(path, "t");
}

class RowConflict : public testing::TestWithParam<std::string>
{
};

TEST_P(RowConflict, RepairedTableHoldsWhatRowByRowInsertsStore)
{
    const std::string create = "CREATE TABLE t(k INTEGER " + GetParam() + ", v TEXT)";
    TempDir dir;
    const std::string source = dir.File("src.db");
    std::vector<std::string> statements = {"BEGIN", "CREATE TABLE t(k INTEGER, v TEXT)"};
    for (int i = 1; i <= kRows; ++i)
        statements.push_back("INSERT INTO t VALUES(" + KeyOf(i) + ", " + TextOf(i) + ")");
    // The damaged file's schema claims a constraint its rows break.
    statements.push_back("PRAGMA writable_schema=ON");
    statements.push_back("UPDATE sqlite_master SET sql='" + create + "' WHERE name='t'");
    statements.push_back("COMMIT");
    MakeSqlite3Database(source, statements);

    int refused = 0;
    const auto expected = StoredOneByOne(dir.File("expected.db"), create, refused);

    HeadlessHost host;
    host.OpenAndScan(source);
    ASSERT_TRUE(host.SaveAll());
    EXPECT_EQ(ReadTable(dir.File("Repaired_src.db"), "t"), expected);
    const auto lines = host.LogLines();
    const auto reported = std::count_if(lines.begin(), lines.end(), [](const std::u16string& line) {
        return line.find(u"constraint failed") != std::u16string::npos;
    });
    EXPECT_EQ(reported, refused);
    EXPECT_NE(std::find(lines.begin(), lines.end(),
                        u"Total " + ToU16(static_cast<long long>(kRows - refused)) +
                            u" Rows inserted in table successfully"),
              lines.end());
}

INSTANTIATE_TEST_SUITE_P(Rules, RowConflict,
                         testing::Values("UNIQUE", "UNIQUE ON CONFLICT FAIL", "UNIQUE ON CONFLICT ROLLBACK",
                                         "UNIQUE ON CONFLICT IGNORE", "UNIQUE ON CONFLICT REPLACE",
                                         "CHECK(k <> 1)"),
                         [](const testing::TestParamInfo<std::string>& info) {
                             std::string name;
                             for (char c : info.param)
                                 if (std::isalnum(static_cast<unsigned char>(c)))
                                     name += c;
                             return name;
                         });

} // namespace
