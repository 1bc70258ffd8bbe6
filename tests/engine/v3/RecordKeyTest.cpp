// Record keys order as the library orders them: every pair of a set of awkward values (NULL, integers
// at the ends of their range, reals beside integers, texts that differ in case or trailing spaces,
// blobs) compares the same way under our comparison as under libsqlite3's, for each collation.
#include "engine/v3/RecordKey.h"

#include <gtest/gtest.h>

#include <cstring>
#include <sqlite3.h>
#include <variant>

using namespace varnel::v3;

namespace {

// Wraps raw bytes so the variant can tell a blob from a text, since both hold a std::string;
// Record gives it an even serial type and Bind binds it as a blob.
struct Blob
{
    std::string bytes;
};
using Value = std::variant<std::monostate, std::int64_t, double, std::string, Blob>;

// A one-field record: header size, serial type, body (types stay below 128: one-byte varints).
std::vector<std::uint8_t> Record(const Value& v)
{
    std::vector<std::uint8_t> body;
    std::uint8_t type = 0;
    // Integers always take serial type 6, the eight-byte big-endian form, whatever their size; for
    // example -1 becomes eight 0xFF bytes.
    if (const auto* i = std::get_if<std::int64_t>(&v))
    {
        type = 6;
        for (int s = 56; s >= 0; s -= 8)
            body.push_back(static_cast<std::uint8_t>(static_cast<std::uint64_t>(*i) >> s));
    }
    else if (const auto* r = std::get_if<double>(&v))
    {
        // A real is serial type 7: its IEEE bits, copied out through memcpy, written most
        // significant byte first.
        type = 7;
        std::uint64_t bits = 0;
        std::memcpy(&bits, r, sizeof bits);
        for (int s = 56; s >= 0; s -= 8)
            body.push_back(static_cast<std::uint8_t>(bits >> s));
    }
    else if (const auto* t = std::get_if<std::string>(&v))
    {
        // Text types are odd, 13 + 2 * length, so "a  " gives 19; blob types below are even, 12 +
        // 2 * length, so the empty blob gives 12.
        type = static_cast<std::uint8_t>(13 + 2 * t->size());
        body.assign(t->begin(), t->end());
    }
    else if (const auto* b = std::get_if<Blob>(&v))
    {
        type = static_cast<std::uint8_t>(12 + 2 * b->bytes.size());
        body.assign(b->bytes.begin(), b->bytes.end());
    }
    // The header size of 2 counts itself and the one serial-type byte; a NULL keeps type 0 and an
    // empty body, so its record is just {2, 0}.
    body.insert(body.begin(), {std::uint8_t{2}, type});
    return body;
}

// Hands the same value to the library as a statement parameter, so the library applies its own
// type and collation rules; a monostate falls through to NULL.
void Bind(sqlite3_stmt* s, int at, const Value& v)
{
    if (const auto* i = std::get_if<std::int64_t>(&v))
        sqlite3_bind_int64(s, at, *i);
    else if (const auto* r = std::get_if<double>(&v))
        sqlite3_bind_double(s, at, *r);
    else if (const auto* t = std::get_if<std::string>(&v))
        sqlite3_bind_text(s, at, t->data(), static_cast<int>(t->size()), SQLITE_TRANSIENT);
    else if (const auto* b = std::get_if<Blob>(&v))
        sqlite3_bind_blob(s, at, b->bytes.data(), static_cast<int>(b->bytes.size()), SQLITE_TRANSIENT);
    else
        sqlite3_bind_null(s, at);
}

TEST(RecordKey, PairsCompareAsTheLibraryComparesThem)
{
    // The values sit at awkward edges: 2^53 + 1 has no exact double, so it stands beside the real
    // 2^53 and must compare greater; 9.3e18 lies above INT64_MAX and -9.3e18 below INT64_MIN.
    const std::vector<Value> values = {
        std::monostate{}, INT64_MIN, std::int64_t{-1}, -1.5, std::int64_t{0}, 0.0, 0.5, std::int64_t{1},
        std::int64_t{(1LL << 53) + 1}, static_cast<double>(1LL << 53), INT64_MAX, 9.3e18, -9.3e18,
        std::string("A"), std::string("a"), std::string("a  "), std::string("b"), std::string(""),
        Blob{""}, Blob{std::string("\0", 1)}, Blob{"a"}};
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(":memory:", &db), SQLITE_OK);
    for (const char* collation : {"BINARY", "NOCASE", "RTRIM"})
        for (bool descending : {false, true})
        {
            RecordKeyOrder order;
            order.descending = {descending};
            order.collations = {std::string(collation) == "BINARY"   ? KeyCollation::Binary
                                : std::string(collation) == "NOCASE" ? KeyCollation::NoCase
                                                                     : KeyCollation::Rtrim};
            // NULL is handled before any comparison because `<` with a NULL operand yields NULL
            // and would fall through to ELSE 0; NULL sorts before every other value, and each
            // comparison carries the collation under test.
            const std::string sql = std::string("SELECT CASE WHEN ?1 IS NULL AND ?2 IS NULL THEN 0 WHEN ?1 IS NULL "
                                                "THEN -1 WHEN ?2 IS NULL THEN 1 WHEN ?1 < ?2 COLLATE ") +
                                    collation + " THEN -1 WHEN ?1 > ?2 COLLATE " + collation + " THEN 1 ELSE 0 END";
            sqlite3_stmt* s = nullptr;
            ASSERT_EQ(sqlite3_prepare_v2(db, sql.c_str(), -1, &s, nullptr), SQLITE_OK);
            for (std::size_t i = 0; i < values.size(); ++i)
                for (std::size_t j = 0; j < values.size(); ++j)
                {
                    RecordKey a, b;
                    const std::vector<std::uint8_t> ra = Record(values[i]), rb = Record(values[j]);
                    ASSERT_TRUE(ReadRecordKey(ra.data(), ra.size(), order, a));
                    ASSERT_TRUE(ReadRecordKey(rb.data(), rb.size(), order, b));
                    Bind(s, 1, values[i]);
                    Bind(s, 2, values[j]);
                    ASSERT_EQ(sqlite3_step(s), SQLITE_ROW);
                    // For a descending field the library's sign is flipped, so CompareRecordKeys
                    // must fold order.descending into its own result.
                    const int library = sqlite3_column_int(s, 0) * (descending ? -1 : 1);
                    sqlite3_reset(s);
                    const int ours = CompareRecordKeys(a, b, order);
                    // Only the sign of our result is checked, so any negative or positive
                    // magnitude passes.
                    EXPECT_EQ((ours > 0) - (ours < 0), library)
                        << collation << (descending ? " DESC" : "") << ": values " << i << " and " << j;
                }
            sqlite3_finalize(s);
        }
    sqlite3_close(db);
}

// Fields follow the PRIMARY KEY clause, not column order: b comes first, descending and with
// NOCASE from its column declaration, then a with the default BINARY.
TEST(RecordKey, KeyOrderComesFromTheTablesPrimaryKey)
{
    const RecordKeyOrder order =
        WithoutRowidKeyOrder("CREATE TABLE t(a, b TEXT COLLATE NOCASE, c, PRIMARY KEY(b DESC, a)) WITHOUT ROWID");
    ASSERT_EQ(order.Fields(), 2u);
    EXPECT_EQ(order.descending, (std::vector<bool>{true, false}));
    EXPECT_EQ(order.collations, (std::vector<KeyCollation>{KeyCollation::NoCase, KeyCollation::Binary}));
    EXPECT_FALSE(order.Comparable(TextEncoding::Utf16le));
    EXPECT_TRUE(order.Comparable(TextEncoding::Utf8));
    // SQL that cannot be parsed gives an order with no fields instead of failing.
    EXPECT_EQ(WithoutRowidKeyOrder("CREATE TABLE broken(").Fields(), 0u);
}

} // namespace
