// The rule a record must meet to be a row of a table: SQLite's affinity of a declared type, and the
// serial types a table of that shape can have stored.
#include "engine/v3/RowFit.h"
#include "engine/v3/TreeOwnership.h"
#include "engine/v3/TreeSample.h"

#include "platform/TextConvert.h"

#include <gtest/gtest.h>

using namespace varnel;
using namespace varnel::v3;

namespace {

// The expected results follow the rule order: INT gives Integer; then CHAR, CLOB or TEXT gives
// Text; then BLOB or an empty type gives Blob; then REAL, FLOA or DOUB gives Real; anything else
// is Numeric. So POINT is Integer, CHARINT is Integer, and STRING is Numeric.
TEST(RowFit, AffinityFollowsTheLibrarysRulesInTheirOrder)
{
    const std::vector<std::pair<std::u16string, Affinity>> cases = {
        {u"INTEGER", Affinity::Integer},       {u"int", Affinity::Integer},
        {u"BIGINT UNSIGNED", Affinity::Integer}, {u"CHARINT", Affinity::Integer}, // INT comes first
        {u"POINT", Affinity::Integer},         {u"VARCHAR(10)", Affinity::Text},
        {u"nchar(5)", Affinity::Text},         {u"CLOB", Affinity::Text},
        {u"TEXT", Affinity::Text},             {u"BLOBTEXT", Affinity::Text}, // TEXT before BLOB
        {u"BLOB", Affinity::Blob},             {u"", Affinity::Blob},
        {u"  ", Affinity::Blob},               {u"REAL", Affinity::Real},
        {u"DOUBLE PRECISION", Affinity::Real}, {u"FLOAT", Affinity::Real},
        {u"NUMERIC", Affinity::Numeric},       {u"DECIMAL(10,5)", Affinity::Numeric},
        {u"BOOLEAN", Affinity::Numeric},       {u"DATETIME", Affinity::Numeric},
        {u"STRING", Affinity::Numeric},        {u"ANY", Affinity::Numeric},
    };
    for (const auto& [type, affinity] : cases)
        EXPECT_EQ(AffinityOf(type), affinity) << Utf16ToUtf8(type);
}

// recordOrder lists, for each record field, the index of the column it holds. For example, {1, 0}
// means field 0 is column 1. An empty list is the case the descriptions call order unknown, where
// only the field count is checked.
struct FitCase
{
    const char* what;
    TableShape shape;
    std::vector<int> recordOrder;
    std::vector<std::uint64_t> serialTypes;
    bool fits;
};

// Builds a FitColumn from a declared type, whether it aliases the row id, and how it is generated
// (stored by default).
FitColumn Col(std::u16string type, bool alias = false, int generated = kColumnStored)
{
    return {std::move(type), alias, generated};
}

// These are record serial types: 0 is NULL, 1 a 1-byte integer, 6 an 8-byte integer, 7 a float,
// and 8 and 9 the constants 0 and 1.
constexpr std::uint64_t kNull = 0, kInt8 = 1, kInt64 = 6, kReal = 7, kZero = 8, kOne = 9;
// Text serial types are odd and at least 13, with length (N - 13) / 2, so 19 is 3 bytes. Blobs are
// even and at least 12, with length (N - 12) / 2, so 16 is 2 bytes.
constexpr std::uint64_t kText3 = 19, kBlob2 = 16;

TEST(RowFit, RecordsATableOfThatShapeCanHold)
{
    // The row id alias's field is expected to be NULL: the case that stores a value there does not
    // fit.
    const TableShape aliasTextInt{{Col(u"INTEGER", true), Col(u"TEXT"), Col(u"INT")}};
    const TableShape untyped{{Col(u""), Col(u""), Col(u"")}};
    const TableShape strictAny{{Col(u"INTEGER", true), Col(u"ANY"), Col(u"TEXT")}, true};
    // Four columns, but the virtual one has no field, so three fields fill INT, the stored
    // generated TEXT and the last TEXT, in that order.
    const TableShape generated{
        {Col(u"INT"), Col(u"TEXT", false, kColumnGeneratedVirtual), Col(u"TEXT", false, kColumnGeneratedStored),
         Col(u"TEXT")}};
    // CREATE TABLE w(t TEXT, k INTEGER, PRIMARY KEY(k)) WITHOUT ROWID: the record is (k, t).
    const TableShape withoutRowid{{Col(u"TEXT"), Col(u"INTEGER")}, false, true};
    const std::vector<FitCase> cases = {
        {"sound row", aliasTextInt, {}, {kNull, kText3, kInt8}, true},
        {"text column holds NULL and blob", aliasTextInt, {}, {kNull, kNull, kBlob2}, true},
        {"text column holds blob", aliasTextInt, {}, {kNull, kBlob2, kText3}, true},
        {"short record (column added later)", aliasTextInt, {}, {kNull, kText3}, true},
        {"empty record", aliasTextInt, {}, {}, true},
        {"one field too many", aliasTextInt, {}, {kNull, kText3, kInt8, kInt8}, false},
        {"integer in a text column", aliasTextInt, {}, {kNull, kInt8, kInt8}, false},
        {"real in a text column", aliasTextInt, {}, {kNull, kReal, kInt8}, false},
        {"constant 0 in a text column", aliasTextInt, {}, {kNull, kZero, kInt8}, false},
        {"constant 1 in a text column", aliasTextInt, {}, {kNull, kOne, kInt8}, false},
        {"row id alias stored as a value", aliasTextInt, {}, {kInt8, kText3, kInt8}, false},
        {"integer column holds text", aliasTextInt, {}, {kNull, kText3, kText3}, true},
        {"untyped columns hold anything", untyped, {}, {kInt64, kReal, kText3}, true},
        {"untyped: one field too many", untyped, {}, {kNull, kNull, kNull, kNull}, false},
        {"STRICT ANY keeps numbers", strictAny, {}, {kNull, kReal, kText3}, true},
        {"STRICT TEXT holds no number", strictAny, {}, {kNull, kBlob2, kInt8}, false},
        {"virtual generated column is not stored", generated, {}, {kInt8, kInt8, kText3}, true},
        {"virtual generated column counts no field", generated, {}, {kInt8, kInt8, kText3, kText3}, false},
        {"stored text column after it", generated, {}, {kInt8, kText3, kInt8}, false},
        {"without row id: key first", withoutRowid, {1, 0}, {kInt8, kText3}, true},
        {"without row id: key of the wrong type", withoutRowid, {1, 0}, {kText3, kInt8}, false},
        {"without row id, order unknown: count only", withoutRowid, {}, {kInt8, kInt8}, true},
        {"without row id, order unknown: too many", withoutRowid, {}, {kInt8, kInt8, kInt8}, false},
    };
    // A case's description is printed when it fails.
    for (const FitCase& c : cases)
        EXPECT_EQ(RowFit(c.shape, c.recordOrder).Fits(c.serialTypes), c.fits) << c.what;
    // Without a table's columns every record fits.
    EXPECT_TRUE(RowFit().Fits({kInt8, kInt8, kInt8, kInt8, kInt8}));
}

TEST(RowFit, ATreeFitsWhenMostOfItsSampledPagesDo)
{
    // The second column is TEXT, so a 1-byte integer there (the foreign page's second record) does
    // not fit.
    const RowFit fit(TableShape{{Col(u"INTEGER", true), Col(u"TEXT")}});
    const std::vector<std::vector<std::uint64_t>> sound = {{kNull, kText3}, {kNull, kBlob2}};
    const std::vector<std::vector<std::uint64_t>> foreign = {{kNull, kText3}, {kNull, kInt8}};
    auto sample = [](std::vector<std::vector<std::vector<std::uint64_t>>> pages) {
        TreeSample s;
        s.kind = TreeKind::Table;
        for (auto& records : pages)
            s.pages.push_back({s.pages.size() + 2, std::move(records)});
        return s;
    };
    EXPECT_TRUE(SampleFits(sample({}), fit)); // nothing to tell: an empty tree
    EXPECT_TRUE(SampleFits(sample({sound, sound}), fit));
    // The cases show that 2 fitting pages of 3 are enough, while 1 of 2 (the last case) is not.
    EXPECT_TRUE(SampleFits(sample({sound, foreign, sound}), fit)); // one damaged page does not decide
    EXPECT_FALSE(SampleFits(sample({foreign}), fit));
    EXPECT_FALSE(SampleFits(sample({sound, foreign}), fit));
}

} // namespace
