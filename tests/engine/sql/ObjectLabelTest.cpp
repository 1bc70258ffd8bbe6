// Tree labels of schema entries, under each format's rules.
#include "engine/sql/ObjectLabel.h"

#include <gtest/gtest.h>

#include <optional>

using namespace varnel;

namespace {

// One case: when found, label must equal the expected text; nullopt means ObjectLabel must report
// no match.
struct LabelCase
{
    SourceFormat format;
    ObjectKind kind;
    std::u16string text;
    std::optional<std::u16string> label;
};

TEST(ObjectLabel, EachFormatCutsTheNameItsOwnWay)
{
    constexpr SourceFormat v2 = SourceFormat::Sqlite2;
    constexpr SourceFormat v3 = SourceFormat::Sqlite3;
    const LabelCase cases[] = {
        {v2, ObjectKind::Table, u"CREATE TABLE people(id INTEGER PRIMARY KEY", u" people"},
        {v2, ObjectKind::Table, u"create table t1 (a", u" t1 "},
        {v2, ObjectKind::Index, u"CREATE INDEX items_qty ON items(qty", u" items_qty ON items"},
        {v2, ObjectKind::Index, u"CREATE UNIQUE INDEX u ON t(a", u" u ON t"},
        {v2, ObjectKind::View, u"CREATE VIEW adults AS SELECT 1", u" adults"},
        {v2, ObjectKind::View, u"%REATE VIEW v as select 1", u" v"},
        {v2, ObjectKind::Trigger, u"CREATE TRIGGER  items_log AFTER INSERT", u"items_log"},
        {v2, ObjectKind::View, u"something else", std::nullopt},
        // SQLite 2.1 cuts plain text: a "(" inside quotes and " as" inside a name end the label too.
        {v2, ObjectKind::Table, u"CREATE TABLE [a(b](x", u" [a"},
        {v2, ObjectKind::View, u"CREATE VIEW assets AS SELECT 1", u""},

        {v3, ObjectKind::Table, u"CREATE TABLE people(id INTEGER PRIMARY KEY", u" people"},
        {v3, ObjectKind::Table, u"CREATE TABLE [a(b](x", u" [a(b]"},
        {v3, ObjectKind::Table, u"CREATE VIRTUAL TABLE docs USING fts5(body)", u" docs "},
        {v3, ObjectKind::Index, u"CREATE UNIQUE INDEX u ON t(a", u" u ON t"},
        {v3, ObjectKind::View, u"CREATE VIEW assets AS SELECT 1", u" assets"},
        {v3, ObjectKind::View, u"create view v/*AS*/as select 1", u" v/*AS*/"},
        {v3, ObjectKind::Trigger, u"CREATE TRIGGER  \"log it\" AFTER INSERT", u"\"log it\""},
        {v3, ObjectKind::Index, u"CREATE TABLE t(a)", std::nullopt},
    };
    for (const LabelCase& c : cases)
    {
        std::u16string label = u"unchanged";
        const bool found = ObjectLabel(c.format, c.kind, c.text, label);
        EXPECT_EQ(found, c.label.has_value()) << std::string(c.text.begin(), c.text.end());
        // The label is compared only on a match; after a failed match its value is not checked.
        if (found && c.label)
        {
            EXPECT_EQ(label, *c.label) << std::string(c.text.begin(), c.text.end());
        }
    }
}

} // namespace
