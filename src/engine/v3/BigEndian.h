#pragma once
// Big-endian fields of SQLite 3 pages and records. Callers guarantee the bytes are there.
#include <cstdint>

namespace varnel::v3 {

inline std::uint16_t ReadU16(const std::uint8_t* p) { return static_cast<std::uint16_t>((p[0] << 8) | p[1]); }
inline std::uint32_t ReadU32(const std::uint8_t* p)
{
    return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
}
// Signed integer of 1..8 bytes, sign-extended from its top bit.
inline std::int64_t ReadSignedBE(const std::uint8_t* p, unsigned bytes)
{
    std::uint64_t v = (p[0] & 0x80) ? ~std::uint64_t{0} : 0;
    for (unsigned i = 0; i < bytes; ++i)
        v = (v << 8) | p[i];
    return static_cast<std::int64_t>(v);
}

} // namespace varnel::v3
