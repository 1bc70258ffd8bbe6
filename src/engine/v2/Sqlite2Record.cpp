/*
 * Decodes SQLite 2.1 table rows: the signed row number from its 4-byte key, and the values of a
 * record whose header is a list of offsets whose byte width depends on the record's size.
 */
#include "engine/v2/Sqlite2Record.h"

#include "engine/v2/Sqlite2Format.h"

#include <algorithm>

namespace varnel::v2 {

std::int64_t DecodeRowKey(const std::uint8_t* key)
{
    // 80 00 00 05 becomes 00 00 00 05, row 5; 7f ff ff ff becomes ff ff ff ff, read as int32 -1.
    return static_cast<std::int32_t>(LoadU32BigEndian(key) ^ kRowKeySignFlip);
}

unsigned RecordOffsetWidth(std::size_t recordSize)
{
    if (recordSize < kOneByteOffsetLimit)
        return 1;
    if (recordSize < kTwoByteOffsetLimit)
        return 2;
    return 3;
}

RecordValues SplitRecord(std::string_view data, std::size_t recordSize)
{
    RecordValues record;
    const unsigned width = RecordOffsetWidth(recordSize);
    const auto offsetAt = [&](std::size_t index) {
        std::size_t value = 0;
        for (unsigned b = 0; b < width; ++b)
            value |= static_cast<std::size_t>(static_cast<unsigned char>(data[index * width + b])) << (8 * b);
        return value;
    };
    if (data.size() < width)
    {
        // Too few bytes to hold even one offset; only a record declared empty is not damaged.
        record.damaged = recordSize != 0;
        return record;
    }
    // The first offset points just past the offsets: it tells how many there are.
    const std::size_t headerSize = offsetAt(0);
    if (headerSize < width || headerSize % width != 0 || headerSize > recordSize || headerSize > data.size())
    {
        record.damaged = true;
        return record;
    }
    // Each later offset ends one value, so n offsets give n - 1 values: 03 06 09 'a' 'b' 00 'x'
    // 'y' 00 gives "ab" and "xy".
    const std::size_t offsets = headerSize / width;
    std::size_t start = headerSize;
    for (std::size_t i = 1; i < offsets; ++i)
    {
        std::size_t end = offsetAt(i);
        if (end < start || end > recordSize)
        {
            record.damaged = true;
            record.values.emplace_back(std::nullopt);
            // start is kept, so the next value is measured from the last good offset.
            continue; // the next value is measured from the last good offset
        }
        // A zero-length value is NULL, as is one starting past the bytes found.
        if (end == start || start >= data.size())
            record.values.emplace_back(std::nullopt);
        else
        {
            std::string_view value = data.substr(start, std::min(end, data.size()) - start);
            const std::size_t nul = value.find('\0');
            record.values.emplace_back(nul == std::string_view::npos ? value : value.substr(0, nul));
        }
        start = end;
    }
    return record;
}

} // namespace varnel::v2
