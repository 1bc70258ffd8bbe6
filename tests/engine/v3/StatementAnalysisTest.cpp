// The SQLite 3 statement analysis on statement texts: kind, name part, columns and table options,
// and the same answers for the UTF-16 form of a text.
#include "engine/v3/StatementAnalysis.h"

#include "platform/TextConvert.h"

#include <gtest/gtest.h>

using namespace varnel;

namespace {

// One expected column; cases give only name, declared type and type word, so the other fields
// default to a plain column with no alias, no default and generated left at kColumnStored.
struct ColumnExpectation
{
    std::string name;
    std::string declaredType;
    // Per the cases, the first word of the declared type keeps a size only when no space separates
    // them. "DECIMAL(10, 2)" stays whole, "VARCHAR (8)" gives "VARCHAR" and "UNSIGNED BIG INT"
    // gives "UNSIGNED".
    std::string typeWord;
    bool rowidAlias = false;
    // The default expression exactly as written, with sign, quotes and parentheses kept, e.g.
    // "-1", "x'00ff'" or "(1 + 2)"; empty when the column has none.
    std::string defaultText = {};
    int generated = kColumnStored;
};

// Cases are initialised by position, so withoutRowid and strict are written only by the cases that
// test them.
struct TableCase
{
    // Handed to SCOPED_TRACE so that any failure names the case it came from.
    const char* why;
    std::string sql;
    // The text between the keyword and the opening parenthesis as written, so the quoted case
    // expects a trailing space ("\"my t\" ").
    std::string namePart;
    std::vector<ColumnExpectation> columns;
    bool withoutRowid = false;
    bool strict = false;
};

// AnalyseTable starts from the keyword position that FindStatement reports. EXPECT is used rather
// than ASSERT because gtest's ASSERT macros need a void function, so the analysis still runs after
// a kind mismatch.
template <class C> TableAnalysis<C> Analyse(std::basic_string_view<C> text)
{
    const StatementMatch match = FindStatement(text);
    EXPECT_EQ(match.kind, StatementKind::Table);
    return AnalyseTable(text, match.keywordPos);
}

// Column strings come back as UTF-16 for both the narrow and the wide analysis, so each is
// converted to UTF-8 before it is compared with the expectation.
void ExpectColumns(const std::vector<AnalysedColumn>& got, const std::vector<ColumnExpectation>& want)
{
    // On a count mismatch this returns from the helper only, before the loop could index past the
    // end of got.
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t i = 0; i < want.size(); ++i)
    {
        SCOPED_TRACE(i);
        EXPECT_EQ(Utf16ToUtf8(got[i].name), want[i].name);
        EXPECT_EQ(Utf16ToUtf8(got[i].declaredType), want[i].declaredType);
        EXPECT_EQ(Utf16ToUtf8(got[i].typeWord), want[i].typeWord);
        EXPECT_EQ(got[i].rowidAlias, want[i].rowidAlias);
        EXPECT_EQ(Utf16ToUtf8(got[i].defaultText), want[i].defaultText);
        EXPECT_EQ(got[i].generated, want[i].generated);
    }
}

TEST(StatementAnalysis, TablesColumnsAndOptions)
{
    const TableCase cases[] = {
        {"the usual alias", "CREATE TABLE t(id INTEGER PRIMARY KEY, name TEXT NOT NULL)", "t",
         {{"id", "INTEGER", "INTEGER", true}, {"name", "TEXT", "TEXT"}}},
        {"a descending key is no alias", "CREATE TABLE t(id INTEGER PRIMARY KEY DESC, v)", "t",
         {{"id", "INTEGER", "INTEGER"}, {"v", "", ""}}},
        {"INT is not INTEGER", "CREATE TABLE t(id INT PRIMARY KEY)", "t", {{"id", "INT", "INT"}}},
        {"key named by a table constraint", "CREATE TABLE t(a TEXT, id integer, CONSTRAINT pk PRIMARY KEY(\"id\"))", "t",
         {{"a", "TEXT", "TEXT"}, {"id", "integer", "integer", true}}},
        {"a key of two columns is no alias", "CREATE TABLE t(a INTEGER, b INTEGER, PRIMARY KEY(a, b))", "t",
         {{"a", "INTEGER", "INTEGER"}, {"b", "INTEGER", "INTEGER"}}},
        {"no alias without row ids", "CREATE TABLE t(id INTEGER PRIMARY KEY, v) WITHOUT ROWID", "t",
         {{"id", "INTEGER", "INTEGER"}, {"v", "", ""}}, true},
        {"types of several words and sizes", "CREATE TABLE t(a UNSIGNED BIG INT, b DECIMAL(10, 2) DEFAULT 0, c VARCHAR (8))", "t",
         {{"a", "UNSIGNED BIG INT", "UNSIGNED"}, {"b", "DECIMAL(10, 2)", "DECIMAL(10, 2)", false, "0"},
          {"c", "VARCHAR (8)", "VARCHAR"}}},
        {"defaults as written", "CREATE TABLE t(a DEFAULT -1, b DEFAULT x'00ff', c TEXT DEFAULT 'a, b', d DEFAULT (1 + 2))", "t",
         {{"a", "", "", false, "-1"}, {"b", "", "", false, "x'00ff'"}, {"c", "TEXT", "TEXT", false, "'a, b'"},
          {"d", "", "", false, "(1 + 2)"}}},
        {"generated columns", "CREATE TABLE t(a INT, b INT AS (a * 2), c INT GENERATED ALWAYS AS (a) STORED)", "t",
         {{"a", "INT", "INT"}, {"b", "INT", "INT", false, "", kColumnGeneratedVirtual},
          {"c", "INT", "INT", false, "", kColumnGeneratedStored}}},
        {"quoted names keep their quotes; comments are white space",
         "create table \"my t\" ( [first name] TEXT, -- a comment, with a comma\n `x` /* (1, 2) */ BLOB )", "\"my t\" ",
         {{"[first name]", "TEXT", "TEXT"}, {"`x`", "BLOB", "BLOB"}}},
        {"STRICT", "CREATE TABLE t(a ANY, b INTEGER) STRICT", "t", {{"a", "ANY", "ANY"}, {"b", "INTEGER", "INTEGER"}},
         false, true},
        {"an empty element of a damaged list is no column", "CREATE TABLE t(a,,b)", "t", {{"a", "", ""}, {"b", "", ""}}},
        {"only the first alias counts", "CREATE TABLE t(a INTEGER PRIMARY KEY, b INTEGER PRIMARY KEY)", "t",
         {{"a", "INTEGER", "INTEGER", true}, {"b", "INTEGER", "INTEGER"}}},
    };
    // Each case is checked twice: on the UTF-8 text and on its UTF-16 conversion.
    for (const TableCase& c : cases)
    {
        SCOPED_TRACE(c.why);
        const TableAnalysis<char> narrow = Analyse(std::string_view(c.sql));
        // The remaining fields are only compared once the analysis has finished.
        ASSERT_EQ(narrow.result, AnalysisResult::Done);
        EXPECT_EQ(narrow.namePart, c.namePart);
        EXPECT_EQ(narrow.withoutRowid, c.withoutRowid);
        EXPECT_EQ(narrow.strict, c.strict);
        ExpectColumns(narrow.columns, c.columns);

        // The UTF-16 pass compares the name part and the columns; withoutRowid and strict are
        // checked on the narrow pass only.
        const std::u16string wide = Utf8ToUtf16(c.sql);
        const TableAnalysis<char16_t> utf16 = Analyse(std::u16string_view(wide));
        ASSERT_EQ(utf16.result, AnalysisResult::Done);
        EXPECT_EQ(Utf16ToUtf8(utf16.namePart), c.namePart);
        ExpectColumns(utf16.columns, c.columns);
    }
}

// A stray ")" where the name should be yields Nothing, while a text that ends before its column
// list closes yields RunsPastText.
TEST(StatementAnalysis, DamagedTablesSayWhy)
{
    const struct
    {
        std::string sql;
        AnalysisResult result;
    } cases[] = {
        {"CREATE TABLE )", AnalysisResult::Nothing},
        {"CREATE TABLE t", AnalysisResult::RunsPastText},
        {"CREATE TABLE t(a, b", AnalysisResult::RunsPastText},
        {"CREATE TABLE ", AnalysisResult::RunsPastText},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Analyse(std::string_view(c.sql)).result, c.result) << c.sql;
}

TEST(StatementAnalysis, IndexEntriesAndViews)
{
    const std::string sql = "CREATE UNIQUE INDEX i ON t(a, b DESC)";
    const StatementMatch match = FindStatement(std::string_view(sql));
    ASSERT_EQ(match.kind, StatementKind::UniqueIndex);
    // Each entry is the statement text up to the end of one more key column, without the closing
    // parenthesis: three columns give three growing prefixes.
    const IndexAnalysis<char> index = AnalyseIndex(std::string_view(sql), match.keywordPos, match.keywordLength);
    ASSERT_EQ(index.result, AnalysisResult::Done);
    EXPECT_EQ(index.name, "i");
    EXPECT_EQ(index.entries, (std::vector<std::string>{"CREATE UNIQUE INDEX i ON t(a", "CREATE UNIQUE INDEX i ON t(a, b",
                                                       "CREATE UNIQUE INDEX i ON t(a, b DESC"}));

    // The expectations show AS counts in either case, but the quoted name "as" does not.
    for (const auto& [view, hasAs] : {std::pair<std::string, bool>{"CREATE VIEW v AS SELECT 1", true},
                                      {"CREATE VIEW \"as\"", false},
                                      {"CREATE VIEW v(a) as select 1", true}})
    {
        const StatementMatch m = FindStatement(std::string_view(view));
        ASSERT_EQ(m.kind, StatementKind::View) << view;
        EXPECT_EQ(ViewHasAs(std::string_view(view), m.keywordPos, m.keywordLength), hasAs) << view;
    }
}

// The i-th optional replaces the declared type of the i-th column, and nullopt leaves "c" as
// written. Column "b", which has no type, gains one, and the table constraint is left untouched.
TEST(StatementAnalysis, DeclaredTypesReplacedInPlace)
{
    const std::string sql = "CREATE TABLE t(a INT NOT NULL, b, \"c\" VARCHAR(8) DEFAULT 'x', PRIMARY KEY(a))";
    const std::vector<std::optional<std::u16string>> types = {u"INTEGER", u"TEXT", std::nullopt};
    EXPECT_EQ(ReplaceDeclaredTypes(std::string_view(sql), types),
              "CREATE TABLE t(a INTEGER NOT NULL, b TEXT, \"c\" VARCHAR(8) DEFAULT 'x', PRIMARY KEY(a))");
}

} // namespace
