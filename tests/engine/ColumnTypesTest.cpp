/*
 * Checks the shared column-type helpers against fixed cases: how a declared type is mapped,
 * whether the mapped text belongs to the known vocabulary, and how a column name is cleaned. It
 * then checks that the sqlite_ver3 engine's own slots give the same answers as those free
 * functions.
 */
#include "engine/ColumnTypes.h"
#include "engine/v3/sqlite_ver3.h"

#include <gtest/gtest.h>

using namespace varnel;

namespace {

// One row of the table below: declared text, expected mapped text, and whether that mapped text
// counts as known.
struct TypeCase
{
    std::u16string declared;
    std::u16string mapped;
    bool known;
};

// Declared type -> MapColumnType result, and whether that result belongs to the vocabulary.
const TypeCase kTypeCases[] = {
    {u"nvarchar(20)", u"varchar(20)", false},
    {u"NVarChar", u"varchar", false},
    {u"longvarchar", u"varchar", false},
    {u"long varchar", u"LONG VARCHAR", false}, // the space keeps step 3 from matching
    {u"blob", u"OLE Object", true},             // "OLE Object" reads OLEOBJECT once spaces are gone
    {u"mediumblob", u"MEDIUMOLE Object", false},
    {u"integer", u"INTEGER", true},
    {u"INTEGER(10)", u"INTEGER(10)", false},
    {u"yes no", u"YES NO", true},
    {u"Text", u"TEXT", true},
    {u"date", u"DATE", true},
    {u"int", u"INT", false},
    {u"real", u"REAL", false},
    {u"varchar(50)", u"VARCHAR(50)", false},
    {u"datetime", u"DATETIME", false},
    {u"float", u"FLOAT", true},
    {u"hyper\tlink", u"HYPER\tLINK", false}, // only U+0020 is removed before comparing
    {u"", u"", false},
};

TEST(ColumnTypes, MapAndKnownFollowTheVocabulary)
{
    for (const TypeCase& c : kTypeCases)
    {
        const std::u16string mapped = MapColumnTypeText(c.declared);
        // Narrowing each UTF-16 unit to char is only for the failure message; the cases are ASCII.
        EXPECT_EQ(mapped, c.mapped) << std::string(c.declared.begin(), c.declared.end());
        EXPECT_EQ(IsKnownColumnTypeText(mapped), c.known) << std::string(c.declared.begin(), c.declared.end());
    }
}

TEST(ColumnTypes, CleanColumnName)
{
    const std::pair<std::u16string, std::u16string> cases[] = {
        {u"[Order Id]< P.K >", u"OrderId"},
        {u"order-id", u"orderid"},
        {u"t_1", u"t_1"},
        {u"\"quoted name\"", u"quotedname"},
        {u" '\u00e9\u00e8' ", u"\u00e9\u00e8"},   // non-ASCII letters survive, quotes and blanks go
        {u"`\u4e2d\u6587`", u"\u4e2d\u6587"},
        {u"< P.K >", u""},
        {u"", u""},
    };
    for (const auto& [in, out] : cases)
        EXPECT_EQ(CleanColumnNameText(in), out);
}

TEST(ColumnTypes, EngineSlotsUseTheSharedOperations)
{
    sqlite_ver3 engine;
    EXPECT_EQ(engine.MapColumnType(u"blob"), u"OLE Object");
    EXPECT_TRUE(engine.IsKnownColumnType(u"OLE Object"));
    // An empty type is not known to this engine, whereas the base engine's default in
    // EngineBaseTest calls every type known.
    EXPECT_FALSE(engine.IsKnownColumnType(u""));
    EXPECT_EQ(engine.CleanColumnName(u"[a b]"), u"ab");
}

} // namespace
