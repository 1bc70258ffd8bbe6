// Round trips: a database built with libsqlite3 is scanned, every object saved, and every table of the
// repaired database compared with the original, value by value and type by type.
#include "engine/v3/RecoverySupport.h"

#include "platform/TextConvert.h"

#include <gtest/gtest.h>

#include <filesystem>

using namespace varnel;
using namespace varnel::test;

namespace {

// One parameterized round trip. The name is the test's name (through PrintTo and the
// instantiation's name generator), so each name must be unique and hold only letters, digits and
// underscores. pageSize, encoding, statements and reservedBytes go to MakeSqlite3Database to build
// the clean database. foreignBytes and encodingLost change only the copy that is scanned.
struct RoundTripCase
{
    std::string name;
    int pageSize;
    // A text encoding name as the library spells it: "UTF-8", "UTF-16le" or "UTF-16be".
    const char* encoding;
    std::vector<std::string> statements;
    int reservedBytes = 0;        // unused bytes at the end of every page
    // Filled with 0x11 bytes, so the scan must find the header at this offset instead of at 0. The
    // one case that sets it uses 700.
    std::size_t foreignBytes = 0; // bytes in front of the database header
    // The header's text encoding is a big-endian 4-byte integer at offsets 56 to 59. Its value, 1
    // to 3, lives in byte 59 alone, so zeroing that byte makes the whole field 0.
    bool encodingLost = false;    // the header's text encoding field damaged to 0
};

// Concatenates n copies of s; n = 0 gives an empty string. For example, Repeat("ab", 3) is
// "ababab".
std::string Repeat(const std::string& s, std::size_t n)
{
    std::string out;
    for (std::size_t i = 0; i < n; ++i)
        out += s;
    return out;
}

// Values of every storage class and width.
std::vector<std::string> ValueTables()
{
    // Table ipk puts integers at each width boundary of the record format: 127/-128 is 1 byte,
    // 32767/-32768 is 2, 8388607/-8388608 is 3, 2147483647 is 4, 140737488355327 is 6, and the
    // 64-bit limits are 8. 0 and 1 are stored as constants. Its reals include -0.0, a subnormal
    // and 1e308, and its texts and blobs include empty ones, multibyte ones and an emoji. Table
    // plain adds a negative row id, a row id needing a 9-byte varint, and text with an embedded
    // NUL. Table empty has no rows at all.
    return {
        "CREATE TABLE ipk(id INTEGER PRIMARY KEY, i INTEGER, r REAL, t TEXT, b BLOB, n)",
        "INSERT INTO ipk VALUES(1, 0, 1.5, 'it''s', x'00ff10', NULL)",
        "INSERT INTO ipk VALUES(-5, 1, 1e-10, '', x'', 'x')",
        "INSERT INTO ipk VALUES(9223372036854775807, 127, 0.1, 'Grüße, 日本語, 😀', zeroblob(40), 7)",
        "INSERT INTO ipk VALUES(-9223372036854775808, -128, 3.141592653589793, 'a''''b', x'27', -1)",
        "INSERT INTO ipk VALUES(4611686018427387904, 32767, -0.0, 'tab\tnew\nline', NULL, 2.5)",
        "INSERT INTO ipk VALUES(2, -32768, 1e308, 'x', NULL, NULL)",
        "INSERT INTO ipk VALUES(3, 8388607, -2.2250738585072014e-308, NULL, NULL, 0)",
        "INSERT INTO ipk VALUES(4, -8388608, 5e-324, NULL, NULL, 1)",
        "INSERT INTO ipk VALUES(5, 2147483647, 123456789.125, NULL, NULL, NULL)",
        "INSERT INTO ipk VALUES(6, -2147483648, 2.0, NULL, NULL, NULL)",
        "INSERT INTO ipk VALUES(7, 140737488355327, 1e20, NULL, NULL, NULL)",
        "INSERT INTO ipk VALUES(8, -140737488355328, NULL, NULL, NULL, NULL)",
        "INSERT INTO ipk VALUES(9, 9223372036854775807, NULL, NULL, NULL, NULL)",
        "INSERT INTO ipk VALUES(10, -9223372036854775808, NULL, NULL, NULL, NULL)",
        "CREATE TABLE plain(a, b TEXT, c)",
        "INSERT INTO plain VALUES(NULL, NULL, NULL)",
        "INSERT INTO plain VALUES('x', 'O''Brien', 1)",
        "INSERT INTO plain(rowid, a, b, c) VALUES(-3, 1, 'neg rowid', 2)",
        "INSERT INTO plain VALUES('nul' || char(0) || 'inside', x'00', '  ')",
        "INSERT INTO plain(rowid, a, b, c) VALUES(9000000000000000000, 2, 'nine-byte rowid', 3)",
        "CREATE TABLE \"odd \"\"name\"\" [x]\"(\"a b\" TEXT, [c;d] INTEGER)",
        "INSERT INTO \"odd \"\"name\"\" [x]\" VALUES('q', 1)",
        "CREATE TABLE empty(a, b)",
    };
}

// Long values over several overflow pages, each followed by small values.
std::vector<std::string> OverflowTable()
{
    // Each long value exceeds the local payload of even a 65536-byte page, so it spills into an
    // overflow chain. The 200000-byte blob needs several overflow pages at any page size.
    // Repeat("é", 30000) is 60000 UTF-8 bytes. The small columns after each long one check that
    // fields following an overflowed value are read from the end of the chain.
    return {
        "CREATE TABLE big(id INTEGER PRIMARY KEY, before TEXT, v, after INTEGER, tail TEXT)",
        "INSERT INTO big VALUES(1, 'b', randomblob(5000), 11, 'small')",
        "INSERT INTO big VALUES(2, 'b', '" + Repeat("x", 7000) + "', 12, 'tail')",
        "INSERT INTO big VALUES(3, 'b', randomblob(200000), 13, 'end')",
        "INSERT INTO big VALUES(4, '" + Repeat("é", 30000) + "', randomblob(70000), 14, 't')",
        "INSERT INTO big VALUES(5, 's', 'short', 15, 'after long rows')",
    };
}

// Fills two tables with rows 1 to rows. In many, row x holds text such as "row 5 abcde" (x % 26
// letters), the real x * 0.25, and a blob only when x is a multiple of 7, else NULL. norowidalias
// has no INTEGER PRIMARY KEY, so its row ids are implicit. With 6000 or 20000 rows both trees need
// interior pages.
std::vector<std::string> ManyRows(int rows)
{
    return {
        "CREATE TABLE many(id INTEGER PRIMARY KEY, t TEXT, r REAL, b BLOB)",
        "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x+1 FROM c WHERE x<" + std::to_string(rows) +
            ") INSERT INTO many SELECT x, printf('row %d %s', x, substr('abcdefghijklmnopqrstuvwxyz', 1, x % 26)), "
            "x * 0.25, CASE WHEN x % 7 = 0 THEN randomblob(x % 300) END FROM c",
        "CREATE TABLE norowidalias(t TEXT, n INTEGER)",
        "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x+1 FROM c WHERE x<" + std::to_string(rows) +
            ") INSERT INTO norowidalias SELECT 'v' || x, x FROM c",
    };
}

// Builds columns c0 to c(columns-1), with values cycling through integer, text and blob on i % 3.
// For example, with 3 columns it gives "CREATE TABLE wide(c0, c1, c2)" and "INSERT INTO wide
// VALUES(0,'v1',x'0102')".
std::vector<std::string> WideTable(int columns)
{
    std::string create = "CREATE TABLE wide(", insert = "INSERT INTO wide VALUES(";
    for (int i = 0; i < columns; ++i)
    {
        create += (i ? ", c" : "c") + std::to_string(i);
        insert += i ? "," : "";
        insert += i % 3 == 0 ? std::to_string(i) : i % 3 == 1 ? "'v" + std::to_string(i) + "'" : "x'0102'";
    }
    // The same insert runs twice, giving two identical rows that differ only in row id (1 and 2).
    return {create + ")", insert + ")", insert + ")"};
}

// Rows 1 and 2 are written while the table has two columns, so their records hold two fields.
// Reading them back, the library supplies each added column's default, and the recovery must store
// the same values and storage classes. Row 3 is inserted after the ALTERs, so its record holds
// every default. Row 4 gives each column a value of its own.
std::vector<std::string> AlteredTable()
{
    return {
        "CREATE TABLE alt(id INTEGER PRIMARY KEY, a TEXT)",
        "INSERT INTO alt VALUES(1, 'before')",
        "INSERT INTO alt VALUES(2, 'before too')",
        "ALTER TABLE alt ADD COLUMN d_text TEXT DEFAULT 'dflt'",
        "ALTER TABLE alt ADD COLUMN d_int INTEGER DEFAULT -3",
        "ALTER TABLE alt ADD COLUMN d_real REAL DEFAULT 1",
        "ALTER TABLE alt ADD COLUMN d_none",
        "ALTER TABLE alt ADD COLUMN d_num NUMERIC DEFAULT '42'",
        "ALTER TABLE alt ADD COLUMN d_blob BLOB DEFAULT x'cafe'",
        "ALTER TABLE alt ADD COLUMN d_true DEFAULT TRUE",
        "ALTER TABLE alt ADD COLUMN d_null TEXT DEFAULT NULL",
        "ALTER TABLE alt ADD COLUMN d_float DEFAULT 2.50",
        "INSERT INTO alt(id, a) VALUES(3, 'after')",
        "INSERT INTO alt VALUES(4, 'full', 'x', 1, 2.0, 3, 4, x'00', 5, 6, 7)",
    };
}

// Starts with 2000 rows, where row x holds x % 90 + 1 letters z (x = 1 gives "zz"). Deleting every
// third row and rows 500 to 700 leaves freed space that still holds old records. Doubling the text
// of every fifth remaining row grows those records. The compare expects only the rows still live
// in the clean file.
std::vector<std::string> DeletedRows()
{
    return {
        "CREATE TABLE del(id INTEGER PRIMARY KEY, t TEXT)",
        "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x+1 FROM c WHERE x<2000) "
        "INSERT INTO del SELECT x, printf('%.*c', x % 90 + 1, 'z') FROM c",
        "DELETE FROM del WHERE id % 3 = 0 OR id BETWEEN 500 AND 700",
        "UPDATE del SET t = t || t WHERE id % 5 = 0",
    };
}

// Names and keys that stretch the descriptor and the row id handling.
std::vector<std::string> OddTables()
{
    const std::string longName = "t_" + Repeat("long_name_", 15); // 152 characters
    return {
        "CREATE TABLE " + longName + "(id INTEGER PRIMARY KEY, v TEXT)",
        "INSERT INTO " + longName + " VALUES(7, 'long name'), (-2, 'negative')",
        // PRIMARY KEY(k) over one INTEGER column makes k the row id as well: its values must not change.
        "CREATE TABLE tk(k INTEGER, v, PRIMARY KEY(k))",
        "INSERT INTO tk VALUES(1000, 'a'), (-7, 'b'), (5, NULL)",
        // The descriptor's separators inside quoted names.
        "CREATE TABLE orders(id INTEGER PRIMARY KEY, [item#] TEXT, \"a~b\" INTEGER, \"c+d\")",
        "INSERT INTO orders VALUES(1, 'x', 2, 3), (2, 'y', NULL, 'z')",
        "CREATE TABLE \"t+#~1\"(\"#\", [~])", "INSERT INTO \"t+#~1\" VALUES('h', 't')",
        // The row id column need not come first.
        "CREATE TABLE pk2(a TEXT, id INTEGER PRIMARY KEY, b)",
        "INSERT INTO pk2 VALUES('x', 40, 1), (NULL, -40, NULL), ('z', 4000000000, 2.5)",
        // INTEGER PRIMARY KEY DESC is an ordinary column beside the row id.
        "CREATE TABLE td(d INTEGER PRIMARY KEY DESC, e)",
        "INSERT INTO td VALUES(3, 'x'), (NULL, 'null key'), (-1, 'y')",
        "CREATE TABLE \"quoted \"\"name\"\"\"(\"col one\" INTEGER PRIMARY KEY, [col two] TEXT, `col three`)",
        "INSERT INTO \"quoted \"\"name\"\"\" VALUES(11, 'q', x'01')",
        // Constraints that come with the library's own indexes.
        "CREATE TABLE uq(a TEXT UNIQUE, b, c, PRIMARY KEY(b, c))",
        "INSERT INTO uq VALUES('x', 1, 2), (NULL, 1, 3), (NULL, 2, 2)",
        // Comments, and commas and parentheses inside strings, in a column list.
        "CREATE TABLE cm( -- the key first\n a INTEGER PRIMARY KEY /* a row id */, b TEXT DEFAULT 'x,y' -- note\n"
        ", c TEXT CHECK (c <> ')'), \"index\" TEXT)",
        "INSERT INTO cm VALUES(1, 'p', 'q', 'r')", "INSERT INTO cm(a, c) VALUES(2, ')(')",
        "CREATE TABLE log_t(v)",
        // A trigger that would write into log_t while rows are copied, if it existed then.
        "CREATE TRIGGER into_log AFTER INSERT ON tk BEGIN INSERT INTO log_t VALUES(new.v); END",
        "INSERT INTO tk VALUES(6, 'logged')",
    };
}

// Columns the record does not hold as declared: generated ones, and defaults that are expressions.
std::vector<std::string> DerivedColumns()
{
    // b is a virtual generated column, so records hold no field for it; c is stored. The non-ASCII
    // table and column names test names outside ASCII. alt2's rows 1 and 2 predate every added
    // column, so their values come from defaults written as expressions: -5.5, a hex literal 0x10
    // (16), '7' under INTEGER affinity (7), and +3. e7's non-NULL default lets NOT NULL be added
    // to a table that already has rows.
    return {
        "CREATE TABLE g(a INTEGER, b AS (a * 2), c TEXT GENERATED ALWAYS AS ('c' || a) STORED, d REAL)",
        "INSERT INTO g(a, d) VALUES(1, 0.5), (NULL, NULL), (-4, 1e300)",
        "CREATE TABLE données(clé INTEGER PRIMARY KEY, valeur TEXT, \"日本\" BLOB)",
        "INSERT INTO données VALUES(1, 'été', x'c3a9'), (2, 'hiver', NULL)",
        "CREATE TABLE alt2(id INTEGER PRIMARY KEY)",
        "INSERT INTO alt2 VALUES(1), (2)",
        "ALTER TABLE alt2 ADD COLUMN e2 DEFAULT -5.5",
        "ALTER TABLE alt2 ADD COLUMN e3 TEXT DEFAULT 'it''s'",
        "ALTER TABLE alt2 ADD COLUMN e4 DEFAULT 0x10",
        "ALTER TABLE alt2 ADD COLUMN e5 INTEGER DEFAULT '7'",
        "ALTER TABLE alt2 ADD COLUMN e6 DEFAULT +3",
        "ALTER TABLE alt2 ADD COLUMN e7 TEXT COLLATE NOCASE DEFAULT 'Ab' NOT NULL",
        "INSERT INTO alt2(id) VALUES(3)",
    };
}

// Tables without row ids keep their rows in index trees, key columns first in each record.
std::vector<std::string> WithoutRowid()
{
    // wr's 3000 keys run "key00001" to "key03000"; each 500th row carries a 6000-byte blob that
    // overflows. wk's key is (d, b), so its records hold d, b, a, c, and the 6300-byte key row
    // ("long key " is 9 characters, times 700) overflows. Column e is added afterwards, so earlier
    // records lack it and take 'added'.
    return {
        "CREATE TABLE wr(k TEXT PRIMARY KEY, v INTEGER, w BLOB) WITHOUT ROWID",
        "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x+1 FROM c WHERE x<3000) "
        "INSERT INTO wr SELECT printf('key%05d', x), x, CASE WHEN x % 500 = 0 THEN randomblob(6000) "
        "ELSE randomblob(x % 50) END FROM c",
        // The key in another order than the columns, one key column of many bytes.
        "CREATE TABLE wk(a TEXT, b INTEGER, c REAL, d TEXT, PRIMARY KEY(d, b)) WITHOUT ROWID",
        "INSERT INTO wk VALUES('x', 2, 1.5, 'dd'), (NULL, -1, NULL, 'aa'), ('y', 7, 0.1, '" + Repeat("long key ", 700) +
            "')",
        "ALTER TABLE wk ADD COLUMN e DEFAULT 'added'",
        "INSERT INTO wk VALUES('z', 3, 2.5, 'zz', 'own')",
    };
}

// Enough objects for a schema B-tree of several levels, each table with a row.
std::vector<std::string> ManySchemaObjects(int tables)
{
    // Each i adds two schema rows, a table and its index, so 150 tables give 300 sqlite_master
    // rows. At 512-byte pages that needs an interior level in the schema tree.
    std::vector<std::string> sql;
    for (int i = 0; i < tables; ++i)
    {
        const std::string t = "many_" + std::to_string(i);
        sql.push_back("CREATE TABLE " + t + "(id INTEGER PRIMARY KEY, v TEXT)");
        sql.push_back("INSERT INTO " + t + " VALUES(" + std::to_string(i) + ", 'v" + std::to_string(i) + "')");
        sql.push_back("CREATE INDEX " + t + "_v ON " + t + "(v)");
    }
    return sql;
}

// Joins the lists in the order given, keeping duplicates, so statements run in that order.
std::vector<std::string> Concat(std::initializer_list<std::vector<std::string>> parts)
{
    std::vector<std::string> out;
    for (const auto& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

std::vector<RoundTripCase> Cases()
{
    std::vector<RoundTripCase> cases;
    // These are all eight page sizes the file format allows.
    for (int pageSize : {512, 1024, 2048, 4096, 8192, 16384, 32768, 65536})
        cases.push_back({"values_utf8_" + std::to_string(pageSize), pageSize, "UTF-8",
                         Concat({ValueTables(), OverflowTable()})});
    for (int pageSize : {512, 4096, 65536})
        cases.push_back({"values_utf16le_" + std::to_string(pageSize), pageSize, "UTF-16le",
                         Concat({ValueTables(), OverflowTable()})});
    cases.push_back({"values_utf16be", 1024, "UTF-16be", Concat({ValueTables(), OverflowTable()})});
    // The keyed table's TEXT PRIMARY KEY and UNIQUE column create automatic indexes, whose schema
    // rows have no SQL. The trailing 0, 0, true leaves reserved and foreign bytes at zero and
    // zeroes the encoding field.
    for (const auto& [encoding, name] : {std::pair{"UTF-8", "utf8"}, {"UTF-16le", "utf16le"}, {"UTF-16be", "utf16be"}})
        cases.push_back({std::string("encoding_field_lost_") + name, 1024, encoding,
                         Concat({ValueTables(), OverflowTable(),
                                 // automatic indexes: schema rows without SQL text
                                 {"CREATE TABLE keyed(code TEXT PRIMARY KEY, n INTEGER UNIQUE)",
                                  "INSERT INTO keyed VALUES('b', 2), ('a', 1)"}}),
                         0, 0, true});
    cases.push_back({"interior_pages_512", 512, "UTF-8", ManyRows(6000)});
    cases.push_back({"interior_pages_4096", 4096, "UTF-8", ManyRows(20000)});
    cases.push_back({"wide_200_columns", 4096, "UTF-8", WideTable(200)});
    cases.push_back({"wide_200_columns_small_pages", 512, "UTF-16le", WideTable(200)});
    cases.push_back({"altered_table", 4096, "UTF-8", AlteredTable()});
    cases.push_back({"altered_table_utf16", 1024, "UTF-16le", AlteredTable()});
    cases.push_back({"deleted_rows", 1024, "UTF-8", DeletedRows()});
    // Constraints that come with the library's own indexes.
    for (const auto& [encoding, name] : {std::pair{"UTF-8", "utf8"}, {"UTF-16le", "utf16le"}})
        cases.push_back({std::string("constraint_indexes_") + name, 1024, encoding,
                         {"CREATE TABLE keyed(code TEXT PRIMARY KEY, n INTEGER UNIQUE, UNIQUE(n, code))",
                          "INSERT INTO keyed VALUES('b', 2), ('a', 1), ('c', NULL)"}});
    cases.push_back({"odd_tables", 1024, "UTF-8", OddTables()});
    cases.push_back({"odd_tables_utf16", 512, "UTF-16le", OddTables()});
    cases.push_back({"many_schema_objects", 512, "UTF-8", ManySchemaObjects(150)});
    cases.push_back({"derived_columns", 1024, "UTF-8", DerivedColumns()});
    cases.push_back({"derived_columns_utf16", 1024, "UTF-16le", DerivedColumns()});
    cases.push_back({"without_rowid", 1024, "UTF-8", WithoutRowid()});
    cases.push_back({"without_rowid_utf16", 4096, "UTF-16le", WithoutRowid()});
    cases.push_back({"auto_vacuum", 1024, "UTF-8",
                     Concat({{"PRAGMA auto_vacuum=FULL"}, ValueTables(), OverflowTable(), DeletedRows()})});
    // Reserved bytes shrink every page's usable size: the local payload rule must use it.
    cases.push_back({"reserved_bytes_512", 512, "UTF-8", Concat({ValueTables(), OverflowTable()}), 32});
    cases.push_back({"reserved_bytes_4096", 4096, "UTF-16le", Concat({ValueTables(), OverflowTable(), ManyRows(3000)}), 200});
    // The positional fields are reservedBytes = 0 and foreignBytes = 700.
    cases.push_back({"header_behind_foreign_bytes", 1024, "UTF-8", Concat({ValueTables(), OverflowTable()}), 0, 700});
    return cases;
}

// gtest calls this to name a failing parameter, so the report shows the case name instead of a
// byte dump of the struct.
void PrintTo(const RoundTripCase& c, std::ostream* os) { *os << c.name; }

// Joins the host's log as UTF-8, one line each, so a failed assertion can print the whole log.
std::string LogText(const HeadlessHost& host)
{
    std::string text;
    for (const std::u16string& line : host.LogLines())
        text += Utf16ToUtf8(line) + "\n";
    return text;
}

class RoundTrip : public testing::TestWithParam<RoundTripCase>
{
};

TEST_P(RoundTrip, RepairedDatabaseHoldsEveryRowExactly)
{
    const RoundTripCase& c = GetParam();
    TempDir dir;
    // clean stays untouched as the source of truth; only source, a damaged copy, is scanned.
    const std::string clean = dir.File("clean.db"), source = dir.File("src.db");
    MakeSqlite3Database(clean, c.statements, c.pageSize, c.encoding, c.reservedBytes);
    std::string bytes = ReadFileBytes(clean);
    if (c.encodingLost)
        bytes[59] = '\0';
    // The 0x11 prefix is followed by the clean bytes, with byte 59 already zeroed when
    // encodingLost is set.
    WriteFileBytes(source, std::string(c.foreignBytes, '\x11') + bytes);

    HeadlessHost host;
    host.OpenAndScan(source);
    // The scan itself must find every table: nothing stands in for it.
    std::vector<std::string> found;
    // Each label under the tables item is reduced to its bare name, and the result is compared,
    // order included, with what the library lists for the clean file.
    for (const std::u16string& label : host.Labels(kItemTables))
        found.push_back(LabelName(Utf16ToUtf8(label)));
    ASSERT_EQ(found, ListedNames(clean, "table")) << LogText(host);
    ASSERT_TRUE(host.SaveAll());
    // The test expects the save to write "Repaired_" plus the source's file name into the same
    // folder.
    const std::string repaired = dir.File("Repaired_src.db");
    ASSERT_TRUE(std::filesystem::exists(repaired));
    // An empty result means every clean table is present with equal rows.
    EXPECT_EQ(CompareDatabases(clean, repaired), "");
    // A table without row ids is made as one again.
    const auto withoutRowid = [](const std::string& path) {
        std::vector<std::string> names;
        for (const MasterRow& t : ListedObjects(path, "table"))
            if (t.sql.ends_with("WITHOUT ROWID"))
                names.push_back(t.name);
        return names;
    };
    EXPECT_EQ(withoutRowid(repaired), withoutRowid(clean));
    EXPECT_EQ(host.app.m_nOutputStage.load(), OutputStage::Browsing);
    // rfind(u"Error", 0) finds the word only at position 0, so only lines that start with it fail
    // the test.
    for (const std::u16string& line : host.LogLines())
        EXPECT_EQ(line.rfind(u"Error", 0), std::u16string::npos) << Utf16ToUtf8(line);
}

// The lambda gives each instantiated test its case name, for example values_utf8_512.
INSTANTIATE_TEST_SUITE_P(Cases, RoundTrip, testing::ValuesIn(Cases()),
                         [](const testing::TestParamInfo<RoundTripCase>& info) { return info.param.name; });

} // namespace
