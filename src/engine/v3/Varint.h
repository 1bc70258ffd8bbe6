#pragma once
// SQLite 3 variable-length integers: 1 to 9 bytes, big-endian groups of 7 bits; the ninth byte, when
// reached, contributes all 8 of its bits. Values are 64-bit two's complement (rowids may be negative).
#include <cstddef>
#include <cstdint>

namespace varnel::v3 {

inline constexpr std::size_t kMaxVarintBytes = 9;

// Reads one varint from [p, end). Returns the bytes it used (1..9), or 0 when it runs past end.
inline std::size_t ReadVarint(const std::uint8_t* p, const std::uint8_t* end, std::uint64_t& value)
{
    std::uint64_t v = 0;
    for (std::size_t i = 0; i < kMaxVarintBytes - 1; ++i)
    {
        if (p + i >= end)
            return 0;
        const std::uint8_t b = p[i];
        v = (v << 7) | (b & 0x7F);
        if ((b & 0x80) == 0)
        {
            value = v;
            return i + 1;
        }
    }
    if (p + kMaxVarintBytes - 1 >= end)
        return 0;
    value = (v << 8) | p[kMaxVarintBytes - 1];
    return kMaxVarintBytes;
}

} // namespace varnel::v3
