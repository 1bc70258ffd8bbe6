#pragma once
// The variable-length integers of the SQLite 3 record format: 7 bits per byte, most significant first,
// high bit set = another byte follows; a ninth byte contributes all 8 bits.
#include "engine/v3/Sqlite3Format.h"

#include <cstddef>
#include <cstdint>

namespace varnel {

// Reads one varint from the available bytes at p. Returns the bytes used (1..9), 0 when the varint
// does not end inside avail.
inline std::size_t ReadVarint(const std::uint8_t* p, std::size_t avail, std::uint64_t& value)
{
    value = 0;
    for (std::size_t i = 0; i < avail && i < sqlite3fmt::kMaxVarintBytes; ++i)
    {
        if (i == sqlite3fmt::kMaxVarintBytes - 1)
        {
            value = (value << 8) | p[i];
            return i + 1;
        }
        value = (value << 7) | (p[i] & 0x7F);
        if ((p[i] & 0x80) == 0)
            return i + 1;
    }
    return 0;
}

} // namespace varnel

namespace varnel::v3 {

inline constexpr std::size_t kMaxVarintBytes = sqlite3fmt::kMaxVarintBytes;

// The same read bounded by an end pointer: bytes used (1..9), 0 when the varint runs past end.
inline std::size_t ReadVarint(const std::uint8_t* p, const std::uint8_t* end, std::uint64_t& value)
{
    if (p >= end)
        return 0;
    return varnel::ReadVarint(p, static_cast<std::size_t>(end - p), value);
}

} // namespace varnel::v3
