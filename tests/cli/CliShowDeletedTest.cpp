// --show TABLE --deleted: the live rows as --show prints them, then the carved deleted rows, under a
// first column that says which; files made by the library with the deleted rows known beforehand.
#include "engine/RecoveredRow.h"
#include "engine/v3/RecoverySupport.h"
#include "support/HeadlessHost.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <set>
#include <sqlite3.h>
#include <sstream>
#include <sys/wait.h>

using namespace varnel::test;

namespace {

// Runs --show t through the shell and returns stdout; plain and --deleted runs write to different
// files so both outputs survive, and a non-zero exit fails the test.
std::string ShowOutput(const TempDir& dir, const std::string& source, bool deleted)
{
    const std::string out = dir.File(deleted ? "deleted.txt" : "plain.txt");
    std::string command = std::string("'") + VARNEL_CLI_PATH + "' --show t -q --log-dir '" + dir.Path() + "' '" +
                          source + "'" + (deleted ? " --deleted" : "") + " </dev/null >'" + out + "' 2>/dev/null";
    const int status = std::system(command.c_str());
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << command;
    std::ifstream in(out, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Splits on newlines; a final newline does not add an empty last line.
std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// Formats a value as the CLI prints it: integers in decimal, reals through FormatReal, NULL as an
// empty field and anything else as its text.
std::string Field(sqlite3_stmt* stmt, int column)
{
    switch (sqlite3_column_type(stmt, column))
    {
    case SQLITE_INTEGER: return std::to_string(sqlite3_column_int64(stmt, column));
    case SQLITE_FLOAT: return varnel::FormatReal(sqlite3_column_double(stmt, column));
    case SQLITE_NULL: return "";
    default: return reinterpret_cast<const char*>(sqlite3_column_text(stmt, column));
    }
}

// The rows the deletion takes, as tab-separated lines without their id (a freed cell may lose it).
std::multiset<std::string> MakeFileAndDelete(const std::string& path, const std::string& where)
{
    // secure_delete OFF leaves the bytes of deleted cells in the file to be carved; 1 + x % 10
    // makes the name suffixes 1 to 10 letters long, so cells vary in size.
    std::vector<std::string> statements{"PRAGMA secure_delete=OFF",
                                        "CREATE TABLE t(id INTEGER PRIMARY KEY, name TEXT, qty INTEGER, price REAL)",
                                        "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x+1 FROM c WHERE x<900) "
                                        "INSERT INTO t SELECT x, printf('name %d %s', x, substr('abcdefghij', 1 + x % 10)), "
                                        "x * 37 - 500, x + 0.25 FROM c"};
    MakeSqlite3Database(path, statements, 1024);
    sqlite3* db = nullptr;
    EXPECT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    std::multiset<std::string> gone;
    sqlite3_stmt* stmt = nullptr;
    // The rows are read before the DELETE, since afterwards they are gone.
    sqlite3_prepare_v2(db, ("SELECT name, qty, price FROM t WHERE " + where).c_str(), -1, &stmt, nullptr);
    while (sqlite3_step(stmt) == SQLITE_ROW)
        gone.insert(Field(stmt, 0) + "\t" + Field(stmt, 1) + "\t" + Field(stmt, 2));
    sqlite3_finalize(stmt);
    // secure_delete is a per-connection setting, so it is set again on the connection that runs
    // the DELETE.
    EXPECT_EQ(sqlite3_exec(db, ("PRAGMA secure_delete=OFF; DELETE FROM t WHERE " + where).c_str(), nullptr, nullptr,
                           nullptr),
              SQLITE_OK);
    sqlite3_close(db);
    return gone;
}

} // namespace

TEST(CliShowDeleted, PrintsLiveRowsThenCarvedDeletedRows)
{
    struct Case
    {
        const char* where;
        double minRecall;
    };
    // Scattered rows, a contiguous range that frees whole pages, and a condition that deletes
    // nothing; with nothing deleted, recall is taken as 1.0.
    const Case cases[] = {{"id % 7 = 3", 0.95}, {"id BETWEEN 200 AND 650", 0.9}, {"0", 1.0}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.where);
        TempDir dir;
        const std::string source = dir.File("s.db");
        std::multiset<std::string> gone = MakeFileAndDelete(source, c.where);
        const std::size_t truth = gone.size();
        const std::vector<std::string> plain = Lines(ShowOutput(dir, source, false));
        const std::vector<std::string> shown = Lines(ShowOutput(dir, source, true));
        ASSERT_FALSE(plain.empty());
        EXPECT_EQ(plain[0], "id\tname\tqty\tprice");
        // The --deleted output holds every line of the plain output plus any carved ones.
        ASSERT_GE(shown.size(), plain.size());
        // The live part is --show's output under a first column saying "live".
        EXPECT_EQ(shown[0], "_state\t" + plain[0]);
        for (std::size_t i = 1; i < plain.size(); ++i)
            EXPECT_EQ(shown[i], "live\t" + plain[i]);
        std::size_t carved = 0, right = 0;
        for (std::size_t i = plain.size(); i < shown.size(); ++i)
        {
            // Every line after the live part must be marked deleted.
            ASSERT_EQ(shown[i].rfind("deleted\t", 0), 0u) << shown[i];
            ++carved;
            // deleted, id (empty when the freed cell lost it), then the values.
            const std::string line = shown[i].substr(shown[i].find('\t', 8) + 1);
            // Each match is erased once, so duplicate rows are counted only as often as they were
            // deleted.
            const auto found = gone.find(line);
            if (found != gone.end())
                gone.erase(found), ++right;
        }
        // Recall is matched over deleted and precision is matched over carved; an empty
        // denominator counts as 1.0.
        const double recall = truth ? double(right) / double(truth) : 1.0;
        const double precision = carved ? double(right) / double(carved) : 1.0;
        std::printf("show --deleted where %-22s deleted %zu shown %zu recall %.3f precision %.3f\n", c.where, truth,
                    carved, recall, precision);
        EXPECT_GE(recall, c.minRecall);
        EXPECT_GE(precision, 0.99);
    }
}
