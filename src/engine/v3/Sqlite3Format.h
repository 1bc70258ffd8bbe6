#pragma once
// Named constants of the SQLite 3 file format as the engine reads it.
#include <cstdint>

namespace varnel::sqlite3fmt {

// ---- database header (the first 100 bytes of page 1) ----
inline constexpr std::uint32_t kHeaderSize = 100;
inline constexpr char kMagic[] = "SQLite format 3"; // compared over its 15 bytes, ignoring case
inline constexpr std::uint32_t kMagicLength = 15;
inline constexpr std::uint32_t kPageSizeField = 16;        // big-endian u16; 1 stands for 65536
inline constexpr std::uint32_t kReservedBytesField = 20;   // u8: bytes at the end of every page not used
inline constexpr std::uint32_t kTextEncodingField = 56;    // big-endian u32
inline constexpr std::uint32_t kTextEncodingLowByte = 59;  // low byte of the big-endian u32 at 56
inline constexpr std::uint32_t kUserVersionField = 60;     // big-endian u32
inline constexpr std::uint32_t kApplicationIdField = 68;   // big-endian u32

inline constexpr int kTextUtf8 = 1;
inline constexpr int kTextUtf16le = 2;
inline constexpr int kTextUtf16be = 3;

// ---- page sizes ----
inline constexpr std::uint32_t kPageSizeStep = 512; // a page size is a multiple of this
inline constexpr std::uint32_t kMinPageSize = 512;
inline constexpr std::uint32_t kMaxPageSize = 65536;
inline constexpr std::uint32_t kMinUsableSize = 480; // smallest usable size the format allows

// ---- B-tree pages ----
inline constexpr std::uint8_t kPageInteriorIndex = 2;
inline constexpr std::uint8_t kPageInteriorTable = 5;
inline constexpr std::uint8_t kPageLeafIndex = 10;
inline constexpr std::uint8_t kPageLeafTable = 13;

inline constexpr std::uint32_t kBtreeHeaderBytesRead = 12; // read for every page, whatever its type
inline constexpr std::uint32_t kHeaderFirstFreeblock = 1;   // offsets of fields in a B-tree page header
inline constexpr std::uint32_t kHeaderCellCount = 3;
inline constexpr std::uint32_t kHeaderContentStart = 5;
inline constexpr std::uint32_t kHeaderFragmentedBytes = 7;
inline constexpr std::uint32_t kHeaderRightChild = 8;
inline constexpr std::uint32_t kLeafHeaderSize = 8;
inline constexpr std::uint32_t kInteriorHeaderSize = 12;
inline constexpr std::uint32_t kCellPointerSize = 2;
inline constexpr std::uint32_t kChildPointerSize = 4;     // left child at the start of an interior cell
inline constexpr std::uint32_t kOverflowPointerSize = 4;  // next-page number at the start of an overflow page
inline constexpr std::uint32_t kFreeblockHeaderSize = 4;  // next offset (u16) and size (u16)
inline constexpr std::uint32_t kMaxVarintBytes = 9;

// ---- payload kept on a cell's own page (usable size U) ----
inline constexpr std::uint32_t kTableLeafMaxLocalReserve = 35; // a table leaf keeps at most U-35 bytes
inline constexpr std::uint32_t kLocalPayloadBase = 12;         // the other bounds: (U-12)*f/255-23
inline constexpr std::uint32_t kLocalPayloadSlack = 23;
inline constexpr std::uint32_t kMaxLocalFraction = 64; // f of the most an index cell keeps
inline constexpr std::uint32_t kMinLocalFraction = 32; // f of the least an overflowing cell keeps

// ---- the schema table (sqlite_master) ----
inline constexpr std::uint32_t kSchemaRootPage = 1;
inline constexpr int kSchemaColumnType = 0;
inline constexpr int kSchemaColumnName = 1;
inline constexpr int kSchemaColumnTable = 2;
inline constexpr int kSchemaColumnRootPage = 3;
inline constexpr int kSchemaColumnSql = 4;
inline constexpr int kSchemaColumnCount = 5;

// Deepest B-tree a walk follows; real trees stay far below (the library itself stops at 20 levels).
inline constexpr int kMaxBtreeDepth = 64;

} // namespace varnel::sqlite3fmt
