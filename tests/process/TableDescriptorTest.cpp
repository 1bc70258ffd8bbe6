#include "process/TableDescriptor.h"

#include <gtest/gtest.h>

using namespace varnel;

TEST(TableDescriptor, ParsesNameColumnsMarkerAndRoot)
{
    const TableDescriptor d = ParseTableDescriptor(u"t +id< P.K >~name~#2");
    EXPECT_EQ(d.name, u"t ");
    ASSERT_EQ(d.columns.size(), 2u);
    EXPECT_EQ(d.columns[0], u"id< P.K >");
    EXPECT_EQ(d.pkMarker, 10);
    EXPECT_EQ(d.rootPage, 2);

    const TableDescriptor empty = ParseTableDescriptor(u"e+#7");
    EXPECT_TRUE(empty.columns.empty());
    EXPECT_EQ(empty.pkMarker, 0);
    EXPECT_EQ(empty.rootPage, 7);

    EXPECT_EQ(ParseTableDescriptor(u"x+a~b< P.K >~#").pkMarker, 11);
}
