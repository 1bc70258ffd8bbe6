#pragma once
// Fixed geometry of a SQLite 2.1 file (page size 1024, little-endian integers, big-endian row keys).
#include <cstddef>
#include <cstdint>

namespace varnel::v2 {

inline constexpr std::uint32_t kPageSize = 1024;
inline constexpr std::uint32_t kFileHeaderSize = 96;    // banner and meta fields at the start of page 1
inline constexpr std::uint32_t kMasterRootPage = 2;     // root of the table that holds the schema
inline constexpr std::uint32_t kMinPagesForSchema = 2;  // page 1 (header) and the master root

// Page header of every B-tree page: right child (u32), first cell offset (u16), first free block (u16).
inline constexpr std::uint32_t kPageHeaderSize = 8;
inline constexpr std::size_t kRightChildField = 0;
inline constexpr std::size_t kFirstCellField = 4;
inline constexpr std::size_t kFirstFreeField = 6;

// Cell header: left child (u32), key size (u16), next cell (u16), key size high byte, data size high
// byte, data size (u16); then the key and the data.
inline constexpr std::uint32_t kCellHeaderSize = 12;
inline constexpr std::size_t kLeftChildField = 0;
inline constexpr std::size_t kKeySizeField = 4;
inline constexpr std::size_t kNextCellField = 6;
inline constexpr std::size_t kKeySizeHighField = 8;
inline constexpr std::size_t kDataSizeHighField = 9;
inline constexpr std::size_t kDataSizeField = 10;

// A table row's key: the row number, big-endian, with its top bit inverted.
inline constexpr std::uint32_t kRowKeySize = 4;
inline constexpr std::uint32_t kRowKeySignFlip = 0x80000000u;

// Key + data beyond this many bytes continue on overflow pages; the cell then keeps the first
// kMaxLocalPayload bytes followed by the u32 number of the first overflow page.
inline constexpr std::uint32_t kMaxLocalPayload = 236;
inline constexpr std::uint32_t kOverflowLinkSize = 4;
inline constexpr std::uint32_t kOverflowPayloadSize = kPageSize - kOverflowLinkSize; // 1020

// The smallest cell (header + 4-byte key) bounds how many cells one page can hold.
inline constexpr std::uint32_t kMinCellSize = kCellHeaderSize + kRowKeySize;
inline constexpr std::uint32_t kMaxCellsPerPage = (kPageSize - kPageHeaderSize) / kMinCellSize; // 63

// Record offsets are 1, 2 or 3 bytes wide, chosen by the record's size.
inline constexpr std::size_t kOneByteOffsetLimit = 256;
inline constexpr std::size_t kTwoByteOffsetLimit = 65536;

inline std::uint16_t LoadU16(const std::uint8_t* p)
{
    return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}

inline std::uint32_t LoadU32(const std::uint8_t* p)
{
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

inline std::uint32_t LoadU32BigEndian(const std::uint8_t* p)
{
    return (static_cast<std::uint32_t>(p[0]) << 24) | (static_cast<std::uint32_t>(p[1]) << 16) |
           (static_cast<std::uint32_t>(p[2]) << 8) | static_cast<std::uint32_t>(p[3]);
}

} // namespace varnel::v2
