#pragma once
// A value too large to hold whole while a repaired database is written (a blob of many megabytes): its
// bytes stay in the source file and are read piece by piece when the value is stored, so memory is
// bounded by a piece, not by the largest value.
#include <cstddef>
#include <cstdint>

namespace varnel {

class LargeValueSource
{
public:
    virtual ~LargeValueSource() = default;
    virtual std::uint64_t Size() const = 0;
    // Copies count bytes from offset into dest; false when they cannot all be read. Called on the
    // thread that walked the table, while its walk is still alive.
    virtual bool ReadPiece(std::uint64_t offset, std::uint8_t* dest, std::size_t count) = 0;
};

} // namespace varnel
