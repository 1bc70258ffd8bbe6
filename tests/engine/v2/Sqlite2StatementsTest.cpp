// Schema statement analysis of the SQLite 2.1 engine, on statement texts.
#include "engine/v2/Sqlite2Statements.h"

#include <gtest/gtest.h>

using namespace varnel;
using namespace varnel::v2;

namespace {

// entry is the column's kept text, with a trailing space when a type follows the name; type is the
// declared type text or empty; key marks the column taken as the row-number alias.
struct ColumnExpectation
{
    std::string entry;
    std::string type;
    bool key = false;
};

// why labels each case in failure output through SCOPED_TRACE.
struct TableCase
{
    const char* why;
    std::string sql;
    std::string name;
    std::vector<ColumnExpectation> columns;
    std::string statement; // what the writer completes with ");"
};

TEST(Sqlite2CreateTable, ColumnsTypesAndRowNumberAlias)
{
    // The statement loses only the final ")", so "\n" before it stays; a statement cut before its
    // end is kept as it is; "b INT" gives entry "b " with an empty type.
    const TableCase cases[] = {
        {"the usual alias", "CREATE TABLE t1(id INTEGER PRIMARY KEY, name TEXT)", "t1",
         {{"id ", "INTEGER", true}, {"name ", "TEXT"}}, "CREATE TABLE t1(id INTEGER PRIMARY KEY, name TEXT"},
        {"only INTEGER makes an alias", "CREATE TABLE t(a TEXT PRIMARY KEY)", "t", {{"a ", "TEXT"}},
         "CREATE TABLE t(a TEXT PRIMARY KEY"},
        {"INT is not INTEGER and too short to be a type text", "CREATE TABLE t(id INT PRIMARY KEY, b INT)", "t",
         {{"id ", "INT"}, {"b ", ""}}, "CREATE TABLE t(id INT PRIMARY KEY, b INT"},
        {"constraints between type and key", "create table t(id integer not null primary key, v)", "t",
         {{"id ", "integer", true}, {"v", ""}}, "create table t(id integer not null primary key, v"},
        {"a sized INTEGER is no alias", "CREATE TABLE t(id INTEGER(10) PRIMARY KEY)", "t",
         {{"id ", "INTEGER(10)"}}, "CREATE TABLE t(id INTEGER(10) PRIMARY KEY"},
        {"key named by a table constraint", "CREATE TABLE t(a TEXT, id INTEGER, PRIMARY KEY(id))", "t",
         {{"a ", "TEXT"}, {"id ", "INTEGER", true}}, "CREATE TABLE t(a TEXT, id INTEGER, PRIMARY KEY(id)"},
        {"a key of two columns is no alias", "CREATE TABLE t(a INTEGER, b INTEGER, PRIMARY KEY(a, b))", "t",
         {{"a ", "INTEGER"}, {"b ", "INTEGER"}}, "CREATE TABLE t(a INTEGER, b INTEGER, PRIMARY KEY(a, b)"},
        {"a table constraint ends the columns", "CREATE TABLE t(a, b, UNIQUE(a))", "t", {{"a", ""}, {"b", ""}},
         "CREATE TABLE t(a, b, UNIQUE(a)"},
        {"every kind of table constraint",
         "CREATE TABLE t(a, CONSTRAINT c CHECK(a > 0), FOREIGN KEY(a) REFERENCES u(x))", "t", {{"a", ""}},
         "CREATE TABLE t(a, CONSTRAINT c CHECK(a > 0), FOREIGN KEY(a) REFERENCES u(x)"},
        {"a comma inside a size", "CREATE TABLE items(code CHAR(8), price DECIMAL(10, 2), descr TEXT)", "items",
         {{"code ", "CHAR(8)"}, {"price ", "DECIMAL(10, 2)"}, {"descr ", "TEXT"}},
         "CREATE TABLE items(code CHAR(8), price DECIMAL(10, 2), descr TEXT"},
        {"names that begin like constraint words are columns",
         "CREATE TABLE t(checksum TEXT, unique_code TEXT, constraints TEXT)", "t",
         {{"checksum ", "TEXT"}, {"unique_code ", "TEXT"}, {"constraints ", "TEXT"}},
         "CREATE TABLE t(checksum TEXT, unique_code TEXT, constraints TEXT"},
        {"bracketed and quoted names keep their quotes",
         "CREATE TABLE [my t]([first name] TEXT, \"last, name\" VARCHAR(30), `x` BLOB)", "[my t]",
         {{"[first name]", "TEXT"}, {"\"last, name\"", "VARCHAR(30)"}, {"`x`", "BLOB"}},
         "CREATE TABLE [my t]([first name] TEXT, \"last, name\" VARCHAR(30), `x` BLOB"},
        {"line breaks and tabs", "CREATE TABLE t (\n\tid INTEGER PRIMARY KEY,\n\tv TEXT DEFAULT 'a, b)'\n)", "t",
         {{"id ", "INTEGER", true}, {"v ", "TEXT"}}, "CREATE TABLE t (\n\tid INTEGER PRIMARY KEY,\n\tv TEXT DEFAULT 'a, b)'\n"},
        {"a default mentioning a key is no key", "CREATE TABLE t(id INTEGER DEFAULT 'primary key')", "t",
         {{"id ", "INTEGER"}}, "CREATE TABLE t(id INTEGER DEFAULT 'primary key'"},
        {"only the first alias counts", "CREATE TABLE t(a INTEGER PRIMARY KEY, b INTEGER PRIMARY KEY)", "t",
         {{"a ", "INTEGER", true}, {"b ", "INTEGER"}}, "CREATE TABLE t(a INTEGER PRIMARY KEY, b INTEGER PRIMARY KEY"},
        {"a statement cut before its end keeps what it has", "CREATE TABLE t(a TEXT, b", "t",
         {{"a ", "TEXT"}, {"b", ""}}, "CREATE TABLE t(a TEXT, b"},
        {"a name qualified by its database", "CREATE TABLE main.t(a)", "main.t", {{"a", ""}}, "CREATE TABLE main.t(a"},
    };
    for (const TableCase& c : cases)
    {
        SCOPED_TRACE(c.why);
        const auto table = AnalyzeCreateTable(c.sql);
        // ASSERT because the checks below dereference the optional.
        ASSERT_TRUE(table.has_value());
        EXPECT_EQ(table->name, c.name);
        EXPECT_EQ(table->statement, c.statement);
        // Sizes must match before the loop indexes both column lists.
        ASSERT_EQ(table->columns.size(), c.columns.size());
        for (std::size_t i = 0; i < c.columns.size(); ++i)
        {
            EXPECT_EQ(table->columns[i].entry, c.columns[i].entry) << i;
            EXPECT_EQ(table->columns[i].declaredType, c.columns[i].type) << i;
            EXPECT_EQ(table->columns[i].integerPrimaryKey, c.columns[i].key) << i;
        }
    }
}

TEST(Sqlite2CreateTable, StatementsWithoutColumnsAreGivenUp)
{
    // No column list, an empty list, a list holding only a table constraint, an AS SELECT form or
    // a statement that is not CREATE TABLE all give nullopt.
    for (const char* sql : {"CREATE TABLE )", "CREATE TABLE t", "CREATE TABLE t AS SELECT 1", "CREATE TABLE t()",
                            "CREATE TABLE t(UNIQUE(a))", "CREATE TABLE ", "CREATE INDEX i ON t(a)"})
        EXPECT_FALSE(AnalyzeCreateTable(sql).has_value()) << sql;
}

TEST(Sqlite2CreateIndex, OneTextPerColumn)
{
    const struct
    {
        std::string sql;
        std::string name;
        std::vector<std::string> texts;
    } cases[] = {
        {"CREATE INDEX items_qty ON items(qty)", "items_qty", {"CREATE INDEX items_qty ON items(qty"}},
        {"CREATE INDEX i ON t(a, b DESC)", "i", {"CREATE INDEX i ON t(a", "CREATE INDEX i ON t(a, b DESC"}},
        // The unique statement is kept whole, so the repaired database gets a working index.
        {"CREATE UNIQUE INDEX ab ON people(name)", "ab", {"CREATE UNIQUE INDEX ab ON people(name"}},
        {"create index [my i] on [my t] ( [a b] )", "[my i]", {"create index [my i] on [my t] ( [a b]"}},
        {"CREATE INDEX broken", "broken", {"CREATE INDEX broken"}},
        {"CREATE INDEX )", "", {}},
    };
    for (const auto& c : cases)
    {
        const IndexDefinition index = AnalyzeCreateIndex(c.sql);
        EXPECT_EQ(index.name, c.name) << c.sql;
        EXPECT_EQ(index.texts, c.texts) << c.sql;
    }
}

TEST(Sqlite2Statements, RecognitionOrderAndRootPage)
{
    const struct
    {
        std::string text;
        StatementKind kind;
        std::size_t position;
        // The explicit lengths keep the embedded NULs that a plain literal would stop at, e.g.
        // "table\0t\0t\0" takes 10 bytes and "12\0" 3 more, so CREATE starts at 13 with root 12
        // read from the digits before it.
        std::uint32_t root;
    } cases[] = {
        {std::string("table\0t\0t\0" "12\0CREATE TABLE t(a)\0", 30), StatementKind::Table, 13, 12},
        {std::string("index\0i\0t\0" "70000\0create index i on t(a)\0", 39), StatementKind::Index, 16, 70000},
        {std::string("9\0CREATE UNIQUE INDEX u ON t(a)", 31), StatementKind::UniqueIndex, 2, 9},
        {"(t autoindex 1)", StatementKind::Skipped, 3, 0},
        {"CREATE VIRTUAL TABLE v USING x", StatementKind::Skipped, 0, 0},
        {"%REATE VIEW v AS SELECT 1", StatementKind::View, 0, 0},
        {"&REATE TRIGGER g AFTER INSERT ON t BEGIN SELECT 1; END", StatementKind::Trigger, 0, 0},
        {"CREATE TABLE x_autoindex(a)", StatementKind::Table, 0, 0},
        {"no statement here", StatementKind::None, 0, 0},
        {"", StatementKind::None, 0, 0},
    };
    for (const auto& c : cases)
    {
        const StatementMatch found = RecognizeStatement(c.text);
        EXPECT_EQ(found.kind, c.kind) << c.text;
        // With no statement there is no position or root to check.
        if (found.kind == StatementKind::None)
            continue;
        EXPECT_EQ(found.keywordPos, c.position) << c.text;
        // The root page is read from the digits just before the keyword, and is 0 when there are
        // none.
        EXPECT_EQ(RootPageBefore(c.text, found.keywordPos), c.root) << c.text;
    }
    // A number above 32 bits yields 0 instead of a truncated page.
    EXPECT_EQ(RootPageBefore("99999999999\0CREATE", 12), 0u) << "beyond 32 bits";
    // The second argument is where the search starts; starting at 4, past CREATE at 3, finds
    // nothing.
    EXPECT_EQ(RecognizeStatement("xx CREATE VIEW v AS SELECT 1", 4).kind, StatementKind::None) << "search starts late";
}

} // namespace
