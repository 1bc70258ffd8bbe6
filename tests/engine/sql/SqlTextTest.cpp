// The shared statement reader: tokens under each engine's rules, the statement keyword table and the
// ASCII case compare.
#include "engine/sql/AsciiCase.h"
#include "engine/sql/SqlText.h"
#include "engine/sql/StatementKind.h"

#include <gtest/gtest.h>

using namespace varnel;
using namespace varnel::sqltext;

namespace {

// The tokens of text as "kind:text" items.
std::vector<std::string> Tokens(std::string_view text, const TokenRules& rules)
{
    // Indexed by the token kind's numeric value, so the order must follow the kind enumeration.
    static const char* const kNames[] = {"word", "number", "quoted", "string", "group", "punct"};
    std::vector<std::string> out;
    Token token;
    // NextToken moves pos past each token and returns false once nothing is left before
    // text.size().
    for (std::size_t pos = 0; NextToken(text, pos, text.size(), token, rules);)
        out.push_back(std::string(kNames[static_cast<int>(token.kind)]) + ":" +
                      std::string(text.substr(token.begin, token.end - token.begin)));
    return out;
}

using V = std::vector<std::string>;

TEST(SqlTokens, EachEngineCutsTheSameTextItsOwnWay)
{
    // Under SQLite 3 rules a parenthesized run is one group token, comments give no tokens and
    // 1.5e+3 is one number. Under SQLite 2 rules each punctuation mark is its own token, and the
    // backspace byte is a punct token. An unclosed string runs to the end under both rule sets, an
    // unclosed group only under SQLite 3 rules.
    const struct
    {
        std::string text;
        V sqlite3;
        V sqlite2;
    } cases[] = {
        {"a(b, 'c''d')", {"word:a", "group:(b, 'c''d')"},
         {"word:a", "punct:(", "word:b", "punct:,", "string:'c''d'", "punct:)"}},
        {"x -- note\n1.5e+3", {"word:x", "number:1.5e+3"},
         {"word:x", "punct:-", "punct:-", "word:note", "word:1", "punct:.", "word:5e", "punct:+", "word:3"}},
        {"/*c*/[a b] `q`\b\"u\"", {"quoted:[a b]", "quoted:`q`", "quoted:\"u\""},
         {"punct:/", "punct:*", "word:c", "punct:*", "punct:/", "quoted:[a b]", "quoted:`q`", "punct:\b",
          "quoted:\"u\""}},
        {"'open", {"string:'open"}, {"string:'open"}},
        {"(never closed", {"group:(never closed"}, {"punct:(", "word:never", "word:closed"}},
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ(Tokens(c.text, kSqlite3Tokens), c.sqlite3) << c.text;
        EXPECT_EQ(Tokens(c.text, kSqlite2Tokens), c.sqlite2) << c.text;
    }
}

TEST(SqlTokens, FindOutsideSkipsQuotesCommentsAndGroups)
{
    // The first comma is inside a string, the second inside a comment and the third inside a
    // group, so only the last one counts; "(" is found where the group opens.
    const std::string_view text = "a '(,' /* , */ (b, c), d";
    EXPECT_EQ(FindOutside(text, 0, text.size(), ','), text.rfind(','));
    EXPECT_EQ(FindOutside(text, 0, text.size(), '('), text.find("(b"));
    EXPECT_EQ(FindOutside(text, 0, text.size(), ';'), npos);
}

TEST(StatementKeywords, FirstKeywordFromAPosition)
{
    const struct
    {
        std::string text;
        std::size_t from;
        StatementKind kind;
        std::size_t position;
        std::size_t length;
    } cases[] = {
        {"xx create table t(a)", 0, StatementKind::Table, 3, 12},
        {"CREATE UNIQUE INDEX u ON t(a)", 0, StatementKind::UniqueIndex, 0, 19},
        {"CREATE VIRTUAL TABLE v USING fts5(a)", 0, StatementKind::VirtualTable, 0, 20},
        {"sqlite_autoindex_t_1", 0, StatementKind::Skipped, 6, 10},
        {"%REATE VIEW v AS SELECT 1", 0, StatementKind::View, 0, 11},
        {"&reate trigger g", 0, StatementKind::Trigger, 0, 14},
        {"CREATE VIEW a AS SELECT 1; CREATE TABLE b(x)", 1, StatementKind::Table, 27, 12},
        {"CREATE TABL", 0, StatementKind::None, 0, 0},
    };
    for (const auto& c : cases)
    {
        const StatementMatch match = FindStatement(std::string_view(c.text), c.from);
        EXPECT_EQ(match.kind, c.kind) << c.text;
        if (match.kind == StatementKind::None)
            continue;
        EXPECT_EQ(match.keywordPos, c.position) << c.text;
        EXPECT_EQ(match.keywordLength, c.length) << c.text;
        // Copying char by char to UTF-16 is exact here because every case is ASCII, and the wide
        // overload must give the same position.
        const std::u16string wide(c.text.begin(), c.text.end());
        EXPECT_EQ(FindStatement(std::u16string_view(wide), c.from).keywordPos, c.position) << c.text;
    }
}

TEST(AsciiCase, OnlyAsciiLettersFold)
{
    EXPECT_TRUE(EqualsIgnoreCase("Rtree", "rTREE"));
    EXPECT_FALSE(EqualsIgnoreCase("rtre", "rtree"));
    EXPECT_FALSE(EqualsIgnoreCase("\xc3\xa9", "\xc3\x89")) << "é and É are not ASCII";
    EXPECT_FALSE(EqualsIgnoreCase("[", "{")) << "only letters fold";
    EXPECT_TRUE(StartsWithIgnoreCase("create virtual table", "CREATE VIRTUAL"));
    // Starting at index 3 passes the lowercase "view" at 2 and finds "VIEW" at 9.
    EXPECT_EQ(FindIgnoringCase(std::u16string_view(u"x view y VIEW"), "VIEW", 3), 9u);
    // A/a and b/B fold, while é must match exactly.
    EXPECT_TRUE(SameIgnoringCase(std::u16string_view(u"Ab\u00e9"), std::u16string_view(u"aB\u00e9")));
}

} // namespace
