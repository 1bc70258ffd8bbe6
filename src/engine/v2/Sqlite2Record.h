#pragma once
// Rows of a SQLite 2.1 table: the row key and the record of NUL-terminated texts that follows it.
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace varnel::v2 {

// Row number of a 4-byte table key: big-endian with the top bit inverted, sign included
// (80 00 00 01 is 1, 7f ff ff ff is -1).
std::int64_t DecodeRowKey(const std::uint8_t* key);

// Width of the record's offsets: 1 byte below 256 record bytes, 2 below 65,536, else 3.
unsigned RecordOffsetWidth(std::size_t recordSize);

struct RecordValues
{
    // One entry per value: its text (up to the first NUL of the value), or nullopt for NULL.
    std::vector<std::optional<std::string_view>> values;
    bool damaged = false; // an offset pointed outside the record or before the previous one
};

// Splits a record into its values. recordSize is the declared data size (it fixes the offsets' width);
// data holds the bytes found, which may stop short of it. A value reaching past the bytes found is cut
// there; a value starting past them, or with an impossible offset, is NULL. Views point into data.
RecordValues SplitRecord(std::string_view data, std::size_t recordSize);

} // namespace varnel::v2
