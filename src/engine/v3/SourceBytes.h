#pragma once
// Bounds-checked random reads of the source file, the one way the SQLite 3 decoder touches its bytes.
// Uses the reader's in-memory block when it has one, else its positioned reads.
#include "reader/Reader.h"

#include <cstdint>
#include <cstring>

namespace varnel {

class SourceBytes
{
public:
    explicit SourceBytes(Reader& reader) : m_reader(reader), m_pView(reader.View()), m_nSize(reader.FileSize()) {}

    std::uint64_t Size() const { return m_nSize; }
    bool Contains(std::uint64_t pos, std::uint64_t count) const { return pos <= m_nSize && count <= m_nSize - pos; }

    // Copies count bytes at pos into dest; false (nothing copied) unless every byte lies inside the file.
    bool Read(std::uint64_t pos, void* dest, std::uint32_t count) const
    {
        if (!Contains(pos, count))
            return false;
        if (m_pView)
        {
            std::memcpy(dest, m_pView + pos, count);
            return true;
        }
        return m_reader.ReadAt(pos, dest, count);
    }

private:
    Reader& m_reader;
    const std::uint8_t* m_pView;
    std::uint64_t m_nSize;
};

// Big-endian fields of the file format.
inline std::uint16_t ReadBe16(const std::uint8_t* p) { return static_cast<std::uint16_t>((p[0] << 8) | p[1]); }
inline std::uint32_t ReadBe32(const std::uint8_t* p)
{
    return (static_cast<std::uint32_t>(p[0]) << 24) | (static_cast<std::uint32_t>(p[1]) << 16) |
           (static_cast<std::uint32_t>(p[2]) << 8) | p[3];
}

} // namespace varnel
