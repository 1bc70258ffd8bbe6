// Row keys and records of the SQLite 2.1 engine, on record bytes.
#include "engine/v2/Sqlite2Record.h"

#include <gtest/gtest.h>

using namespace varnel::v2;

namespace {

// A record of texts (nullopt = NULL) with offsets of the width its size calls for.
std::string MakeRecord(const std::vector<std::optional<std::string>>& values)
{
    std::size_t body = 0;
    for (const auto& v : values)
        body += v ? v->size() + 1 : 0;
    unsigned width = 1;
    while (RecordOffsetWidth((values.size() + 1) * width + body) != width)
        ++width;
    std::string record;
    std::size_t offset = (values.size() + 1) * width;
    const auto put = [&](std::size_t value) {
        for (unsigned b = 0; b < width; ++b)
            record.push_back(static_cast<char>((value >> (8 * b)) & 0xFF));
    };
    put(offset);
    for (const auto& v : values)
        put(offset += v ? v->size() + 1 : 0);
    for (const auto& v : values)
        if (v)
            record += *v + '\0';
    return record;
}

TEST(Sqlite2Record, RowKeysKeepTheirSignAndAllBits)
{
    const struct
    {
        std::uint8_t key[4];
        std::int64_t row;
    } cases[] = {{{0x80, 0, 0, 1}, 1},
                 {{0x80, 0x01, 0x11, 0x70}, 70000},
                 {{0x7f, 0xff, 0xff, 0xff}, -1},
                 {{0xff, 0xff, 0xff, 0xff}, 2147483647},
                 {{0x00, 0, 0, 0}, -2147483648LL}};
    for (const auto& c : cases)
        EXPECT_EQ(DecodeRowKey(c.key), c.row);
}

TEST(Sqlite2Record, OffsetWidthFollowsTheRecordSize)
{
    EXPECT_EQ(RecordOffsetWidth(255), 1u);
    EXPECT_EQ(RecordOffsetWidth(256), 2u);
    EXPECT_EQ(RecordOffsetWidth(65535), 2u);
    EXPECT_EQ(RecordOffsetWidth(65536), 3u);
}

TEST(Sqlite2Record, ValuesOfEveryOffsetWidth)
{
    // 1-byte offsets; 2-byte (a record over 255 bytes, and 130 columns); 3-byte (over 64 KB).
    const std::vector<std::vector<std::optional<std::string>>> records = {
        {"a", std::nullopt, "", "it's"},
        {std::string(300, 'x'), std::nullopt, "tail"},
        std::vector<std::optional<std::string>>(130, std::string("v")),
        {std::string(70000, 'y'), "after", std::nullopt},
    };
    for (const auto& values : records)
    {
        const std::string record = MakeRecord(values);
        const RecordValues split = SplitRecord(record, record.size());
        EXPECT_FALSE(split.damaged);
        ASSERT_EQ(split.values.size(), values.size());
        for (std::size_t i = 0; i < values.size(); ++i)
        {
            ASSERT_EQ(split.values[i].has_value(), values[i].has_value()) << i;
            if (values[i])
            {
                EXPECT_EQ(*split.values[i], *values[i]) << i;
            }
        }
    }
}

TEST(Sqlite2Record, DamagedRecordsKeepWhatCanBeRead)
{
    const std::string record = MakeRecord({"first", "second", "third"});
    // The bytes stop inside the second value (a broken overflow chain): it is cut, the third is NULL.
    const std::string found = record.substr(0, 4 + 6 + 3);
    const RecordValues cut = SplitRecord(found, record.size());
    ASSERT_EQ(cut.values.size(), 3u);
    EXPECT_EQ(cut.values[0], "first");
    EXPECT_EQ(cut.values[1], "sec");
    EXPECT_EQ(cut.values[2], std::nullopt);

    // An offset pointing back is NULL; the next value is measured from the last good offset.
    std::string backwards = record;
    backwards[2] = 1;
    const RecordValues bad = SplitRecord(backwards, backwards.size());
    EXPECT_TRUE(bad.damaged);
    ASSERT_EQ(bad.values.size(), 3u);
    EXPECT_EQ(bad.values[0], "first");
    EXPECT_EQ(bad.values[1], std::nullopt);
    EXPECT_EQ(bad.values[2], "second");

    // A first offset that cannot be a header yields nothing.
    for (std::string header : {std::string(1, '\0'), std::string(1, '\xff')})
    {
        const std::string damaged = header + record.substr(1);
        const RecordValues none = SplitRecord(damaged, record.size());
        EXPECT_TRUE(none.values.empty());
    }
    // A value without its NUL is taken whole.
    std::string noNul = MakeRecord({"ab"});
    noNul.back() = 'c';
    const RecordValues whole = SplitRecord(noNul, noNul.size());
    EXPECT_EQ(whole.values.at(0), "abc");
}

} // namespace
