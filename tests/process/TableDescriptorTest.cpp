/*
 * Tests ParseTableDescriptor on text made of a name, '+', columns separated by '~', then '#' and
 * the root page. Quotes protect separators inside names.
 */
#include "engine/TableDescriptor.h"

#include <gtest/gtest.h>

using namespace varnel;

TEST(TableDescriptor, ParsesNameColumnsMarkerAndRoot)
{
    const TableDescriptor d = ParseTableDescriptor(u"t +id< P.K >~name~#2");
    // Spaces are not trimmed, so the name keeps its trailing space and the column keeps its marker
    // text.
    EXPECT_EQ(d.name, u"t ");
    ASSERT_EQ(d.columns.size(), 2u);
    EXPECT_EQ(d.columns[0], u"id< P.K >");
    // The expected markers are 10 where the first column carries < P.K >, 11 where the second
    // does, and 0 where none does.
    EXPECT_EQ(d.pkMarker, 10);
    EXPECT_EQ(d.rootPage, 2);

    const TableDescriptor empty = ParseTableDescriptor(u"e+#7");
    EXPECT_TRUE(empty.columns.empty());
    EXPECT_EQ(empty.pkMarker, 0);
    EXPECT_EQ(empty.rootPage, 7);

    EXPECT_EQ(ParseTableDescriptor(u"x+a~b< P.K >~#").pkMarker, 11);
}

TEST(TableDescriptor, SeparatorsInsideQuotedNamesBelongToTheNames)
{
    struct Case
    {
        std::u16string text;
        std::u16string name;
        std::vector<std::u16string> columns;
        int marker;
        std::int32_t root;
    };
    // Double quotes, brackets, backquotes and single quotes all protect '+', '~' and '#'. A
    // doubled double quote stays inside its name, and an empty column between two '~' is kept as
    // an empty string.
    const std::vector<Case> cases = {
        {u"orders+id< P.K >~[item#]~qty~#5", u"orders", {u"id< P.K >", u"[item#]", u"qty"}, 10, 5},
        {u"\"a+b\"+\"c~d\"~e~#3", u"\"a+b\"", {u"\"c~d\"", u"e"}, 0, 3},
        {u"\"a\"\"+b\" +x~`y#~`< P.K >~#4", u"\"a\"\"+b\" ", {u"x", u"`y#~`< P.K >"}, 11, 4},
        {u"[t#1]+'p#q'~~r~#12", u"[t#1]", {u"'p#q'", u"", u"r"}, 0, 12},
        // A damaged name whose quote never closes: the separators are taken as they stand.
        {u"\"abc+x~y~#2", u"\"abc", {u"x", u"y"}, 0, 2},
    };
    for (const Case& c : cases)
    {
        const TableDescriptor d = ParseTableDescriptor(c.text);
        EXPECT_EQ(d.name, c.name);
        EXPECT_EQ(d.columns, c.columns);
        EXPECT_EQ(d.pkMarker, c.marker);
        EXPECT_EQ(d.rootPage, c.root);
    }
}
