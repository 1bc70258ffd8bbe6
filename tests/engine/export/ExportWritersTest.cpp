// The export writers on their own: CSV fields, SQL literals, file names from table names, and the SQL
// script of a database with the objects a save can make (read back through libsqlite3).
#include "engine/export/CsvWriter.h"
#include "engine/export/DatabaseExport.h"
#include "engine/export/ExportFileNames.h"
#include "engine/export/ExportSupport.h"
#include "engine/export/ShownRowsExport.h"
#include "engine/export/SqlLiterals.h"
#include "engine/export/SqlScriptWriter.h"
#include "engine/v3/RecoverySupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sqlite3.h>
#include <sstream>

using namespace varnel;
using namespace varnel::test;

namespace {

// The value libsqlite3 computes for a literal or expression, as its bits; nullopt when not a real.
std::optional<std::uint64_t> RealBitsOf(const std::string& sql)
{
    sqlite3* db = nullptr;
    sqlite3_open(":memory:", &db);
    sqlite3_stmt* stmt = nullptr;
    std::optional<std::uint64_t> bits;
    // Runs "SELECT " + sql on a private in-memory database; bits are set only when the first
    // column is a REAL, so an integer, a text or a failed statement gives nullopt.
    if (sqlite3_prepare_v2(db, ("SELECT " + sql).c_str(), -1, &stmt, nullptr) == SQLITE_OK &&
        sqlite3_step(stmt) == SQLITE_ROW && sqlite3_column_type(stmt, 0) == SQLITE_FLOAT)
    {
        const double value = sqlite3_column_double(stmt, 0);
        bits.emplace();
        // Comparing raw bits tells -0.0 from 0.0 and keeps each infinity distinct, which comparing
        // doubles would not do.
        std::memcpy(&*bits, &value, sizeof value);
    }
    sqlite3_finalize(stmt);
    sqlite3_close(db);
    return bits;
}

std::uint64_t Bits(double value)
{
    std::uint64_t bits = 0;
    std::memcpy(&bits, &value, sizeof value);
    return bits;
}

std::string ReadAll(const std::string& path)
{
    // Binary mode keeps CR LF bytes exactly as they were written.
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

} // namespace

TEST(ExportWriters, CsvFieldsQuoteOnlyWhatMustBeQuoted)
{
    // NULL gives an empty unquoted field, while the empty text and the empty blob are quoted, so
    // ReadCsv can tell them apart. Text is quoted only when it holds a comma, a quote, CR or LF.
    // Real 2 is written as "2.0" so that it stays a real.
    const struct
    {
        RecoveredValue value;
        std::string field;
    } cases[] = {
        {RecoveredValue::Null(), ""},
        {RecoveredValue::Text(""), "\"\""},
        {RecoveredValue::Text("plain text"), "plain text"},
        {RecoveredValue::Text("a,b"), "\"a,b\""},
        {RecoveredValue::Text("say \"hi\""), "\"say \"\"hi\"\"\""},
        {RecoveredValue::Text("line 1\nline 2"), "\"line 1\nline 2\""},
        {RecoveredValue::Text("cr\r"), "\"cr\r\""},
        {RecoveredValue::Integer(std::numeric_limits<std::int64_t>::min()), "-9223372036854775808"},
        {RecoveredValue::Real(0.1), "0.1"},
        {RecoveredValue::Real(2), "2.0"},
        {RecoveredValue::Blob(std::string("\x00\xff\x1f", 3)), "00FF1F"},
        {RecoveredValue::Blob(""), "\"\""}, // not NULL
    };
    for (const auto& c : cases)
        EXPECT_EQ(CsvField(c.value), c.field);

    std::ostringstream out;
    CsvWriter csv(out);
    csv.Header({"id", "a,b"});
    csv.Row({RecoveredValue::Integer(1), RecoveredValue::Null()});
    // Header quotes a name the same way as a value, and every line, including the last, ends with
    // CR LF.
    EXPECT_EQ(out.str(), "id,\"a,b\"\r\n1,\r\n");
}

TEST(ExportWriters, SqlLiteralsReadBackAsTheSameValues)
{
    // Each literal must read back to the same bits through libsqlite3's own parser, which covers
    // subnormals, the largest double, -0.0 and both infinities.
    SqlRealFormatter reals;
    // Ordinary numbers, extremes, and numbers whose shortest decimal text some libraries round wrongly.
    const double values[] = {0.1, -2.5, 1.0 / 3, 1e-10, 123456789.0, 5e-324, 2.2250738585072014e-308,
                             1.7976931348623157e308, -1.7116804585084735e-301, 2.9454963484928934e-297,
                             1.3054096297947653e-306, 5.46631931008637e-303, -0.0,
                             std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity()};
    for (double value : values)
    {
        const std::string literal = reals.Literal(value);
        EXPECT_EQ(RealBitsOf(literal), Bits(value)) << literal;
        // SqlExactRealExpression is checked only for finite nonzero values; zero, -0.0 and the
        // infinities are covered by Literal alone.
        if (std::isfinite(value) && value != 0)
        {
            EXPECT_EQ(RealBitsOf(SqlExactRealExpression(value)), Bits(value)) << SqlExactRealExpression(value);
        }
    }
    EXPECT_EQ(reals.Literal(0.1), "0.1") << "the shortest text when it reads back";

    EXPECT_EQ(SqlTextLiteral("it's"), "'it''s'");
    // A NUL byte is expected as char(0) joined with || between the quoted pieces.
    EXPECT_EQ(SqlTextLiteral(std::string("a\0b", 3)), "'a'||char(0)||'b'");
    EXPECT_EQ(SqlBlobLiteral("\x01\xab"), "X'01AB'");
    EXPECT_EQ(SqlLiteral(RecoveredValue::Null(), reals), "NULL");
    EXPECT_EQ(SqlLiteral(RecoveredValue::Integer(-7), reals), "-7");
}

TEST(ExportWriters, FileNamesStayPlainNamesInsideTheFolder)
{
    const std::string longName(300, 'n');
    std::string accented; // 2-byte characters after one byte: byte 100 falls inside a character
    accented += 'a';
    for (int i = 0; i < 150; ++i)
        accented += "\xc3\xa9";
    // Every name comes from one ExportFileNames, so each result depends on the names taken before
    // it. "" becomes "_" and "." becomes "_" as well, which clashes and gives "__2". "t" clashes
    // with "T" when case is ignored and gets "_2", then "t_2" is already taken and gets "_2_2".
    // The accented case is 'a' plus 49 whole two-byte characters, 99 bytes in all.
    const struct
    {
        std::string table;
        std::string file;
    } cases[] = {
        {"plain", "plain.csv"},
        {"../x", "___x.csv"},
        {"a/b", "a_b.csv"},
        {"A\\b", "A_b_2.csv"}, // clashes with a_b.csv in letter case only
        {"", "_.csv"},
        {".", "__2.csv"},
        {"..", "__.csv"},
        {std::string("c\x01\x7f\0d", 5), "c___d.csv"},
        {"T", "T.csv"},
        {"t", "t_2.csv"},
        {"t_2", "t_2_2.csv"},
        {longName, std::string(kMaxFileStemBytes, 'n') + ".csv"},
        {longName + "x", std::string(kMaxFileStemBytes, 'n') + "_2.csv"},
        {accented, accented.substr(0, 99) + ".csv"},
    };
    // The suffix is fixed once at construction and is appended after any clash number.
    ExportFileNames names(".csv");
    for (const auto& c : cases)
        EXPECT_EQ(names.Take(c.table), c.file) << c.table.substr(0, 20);
}

// The rows a records list shows: texts as shown, an empty cell as NULL; a statement ending in a comment
// still ends where it should.
TEST(ExportWriters, ShownRowsAreWrittenAsTheirTexts)
{
    const std::vector<std::vector<std::u16string>> shown = {{u"1", u"it's, \"quoted\""}, {u"", u"< Blob Data >"}};
    // Built from the table name, the column names, a row count and a callback that returns row i;
    // the lambda holds shown by reference, so shown must outlive the writes.
    ShownRows rows{"my table", {"id", "text"}, shown.size(), [&](std::size_t i) { return shown[i]; }};
    std::ostringstream csv;
    WriteShownRows(rows, ExportFormat::Csv, csv);
    // The apostrophe alone needs no quoting here, but the comma forces quotes and the inner quotes
    // are doubled; the empty cell becomes an empty unquoted field.
    EXPECT_EQ(csv.str(), "id,text\r\n1,\"it's, \"\"quoted\"\"\"\r\n,< Blob Data >\r\n");

    std::ostringstream sql;
    WriteShownRows(rows, ExportFormat::Sql, sql);
    TempDir dir;
    // The table name contains a space, so the script runs only if the writer quotes it.
    ASSERT_NO_THROW(RunSqlScript(dir.File("shown.db"), sql.str())) << sql.str();
    const auto table = ReadTable(dir.File("shown.db"), "my table");
    ASSERT_EQ(table.size(), 2u);
    // The whole ColumnValue is compared: "1" must stay TEXT and not turn into an integer.
    EXPECT_EQ(table[0][0], (ColumnValue{SQLITE_TEXT, 0, 0, "1"}));
    EXPECT_EQ(table[0][1].bytes, "it's, \"quoted\"");
    EXPECT_EQ(table[1][0].type, SQLITE_NULL);

    std::ostringstream commented;
    SqlScriptWriter script(commented);
    script.Begin();
    // d must still be created after this, so the writer has to end this statement outside the line
    // comment instead of inside it.
    script.Statement("CREATE TABLE c(a) -- a note");
    script.Statement("CREATE TABLE d(a)");
    script.Commit();
    ASSERT_NO_THROW(RunSqlScript(dir.File("commented.db"), commented.str())) << commented.str();
    EXPECT_EQ(TableNames(dir.File("commented.db")), (std::vector<std::string>{"c", "d"}));
}

// A database with what a save can make (and a virtual table), exported as a script and run again.
TEST(ExportWriters, SqlScriptRebuildsTheSameDatabase)
{
    for (const char* encoding : {"UTF-8", "UTF-16le"})
    {
        SCOPED_TRACE(encoding);
        TempDir dir;
        const std::string original = dir.File("original.db");
        // The k rows include integer and real extremes, 9e999 (infinity), a NUL inside text, a
        // blob, NULL, empty text, CR LF and -0.0. Deleting id 12 leaves max(id) at 11 while
        // sqlite_sequence stays at 12, which CompareWholeDatabases checks. g's generated columns
        // take no values in an INSERT, so the script may name only a and d.
        MakeSqlite3Database(
            original,
            {"CREATE TABLE k(id INTEGER PRIMARY KEY AUTOINCREMENT, v)",
             "CREATE TABLE g(a INTEGER, b AS (a * 2), c TEXT GENERATED ALWAYS AS (upper(d)) STORED, d TEXT)",
             "CREATE TABLE \"odd \"\"name\"\"\"(x) -- trailing comment",
             "CREATE TABLE log(entry)",
             "CREATE VIRTUAL TABLE f USING fts5(body)",
             "INSERT INTO k(v) VALUES(1), (-9223372036854775808), (0.1), (-1.7116804585084735e-301), (9e999),"
             " ('it''s'), ('a'||char(0)||'b'), (X'00FF'), (NULL), (''), ('line\r\nbreak'), (-0.0)",
             "DELETE FROM k WHERE id = 12", "INSERT INTO g(a, d) VALUES(2, 'x'), (NULL, NULL)",
             "INSERT INTO \"odd \"\"name\"\"\" VALUES('é')", "INSERT INTO f VALUES('recovered text')",
             "CREATE INDEX ki ON k(v) WHERE v IS NOT NULL", "CREATE VIEW kv AS SELECT v FROM k",
             "CREATE TRIGGER kt AFTER INSERT ON k BEGIN INSERT INTO log VALUES(new.v); END"},
            4096, encoding);

        ExportSource source;
        std::string error;
        ASSERT_TRUE(source.Open(original, error)) << error;
        std::ostringstream script;
        std::vector<ExportedTable> tables;
        ASSERT_TRUE(WriteSqlScript(source, script, tables, error)) << error;

        const std::string rebuilt = dir.File("rebuilt.db");
        ASSERT_NO_THROW(RunSqlScript(rebuilt, script.str())) << script.str();
        // Empty means the schema rows, the contents of every table in both directions and
        // sqlite_sequence all match.
        EXPECT_EQ(CompareWholeDatabases(original, rebuilt), "");
        // The trigger is created after the inserts, so the original log is empty; the script must
        // therefore create the trigger only after it inserts the rows.
        EXPECT_TRUE(ReadTable(rebuilt, "log").empty()) << "no trigger fired on the rows";
        // The fts5 table is read through its module, so its one row has to be restored.
        EXPECT_EQ(ReadTable(rebuilt, "f").size(), 1u);
        sqlite3* db = nullptr;
        sqlite3_open(rebuilt.c_str(), &db);
        sqlite3_stmt* stmt = nullptr;
        sqlite3_prepare_v2(db, "PRAGMA encoding", -1, &stmt, nullptr);
        sqlite3_step(stmt);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0))), encoding);
        sqlite3_finalize(stmt);
        sqlite3_close(db);
        // The virtual table's shadow tables carry its rows; the table itself has none of its own.
        bool shadowRows = false;
        for (const ExportedTable& t : tables)
        {
            EXPECT_NE(t.table, "f");
            shadowRows = shadowRows || (t.table == "f_content" && t.rows == 1);
        }
        EXPECT_TRUE(shadowRows);
    }
}

// A link planted in the folder is not followed: its target outside the folder stays as it was.
TEST(ExportWriters, CsvFolderNeverWritesThroughALink)
{
    TempDir dir;
    const std::string db = dir.File("d.db");
    MakeSqlite3Database(db, {"CREATE TABLE t(a)", "CREATE TABLE u(a)", "INSERT INTO t VALUES(1)"});
    const std::string folder = dir.File("out");
    std::filesystem::create_directories(folder);
    const std::string outside = dir.File("outside.txt");
    std::ofstream(outside) << "keep";
    // The link takes t.csv, the name the writer picks for table t.
    std::filesystem::create_symlink(outside, folder + "/t.csv");

    ExportSource source;
    std::string error;
    ASSERT_TRUE(source.Open(db, error)) << error;
    std::vector<ExportedTable> tables;
    // The folder write still returns true: the failure is kept per table in tables[0].error, and u
    // is written normally.
    ASSERT_TRUE(WriteCsvFolder(source, folder, tables, error)) << error;
    ASSERT_EQ(tables.size(), 2u);
    EXPECT_FALSE(tables[0].error.empty());
    EXPECT_EQ(tables[1].error, "");
    EXPECT_EQ(ReadAll(outside), "keep");
    // An empty table still gets its header line.
    EXPECT_EQ(ReadAll(folder + "/u.csv"), "a\r\n");
}
