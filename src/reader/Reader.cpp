/*
 * Holds the base class's shared reads and the factory that picks a concrete kind. ReadAt and
 * BytesForPass check bounds against m_nFileSize before touching any bytes. CreateSourceReader
 * tries each kind in turn and discards every one whose Open fails.
 */
#include "reader/Reader.h"

namespace varnel {

bool Reader::ReadAt(std::uint64_t offset, void* dest, std::uint32_t count)
{
    if (offset > m_nFileSize || count > m_nFileSize - offset)
        return false;
    // A zero-byte read succeeds without calling Seek, so it does not depend on Seek's own check of
    // the offset.
    if (count == 0)
        return true;
    return Seek(offset, 0) && Read(dest, count);
}

const std::uint8_t* Reader::BytesForPass(std::uint64_t offset, std::uint32_t count, std::vector<std::uint8_t>& scratch)
{
    if (count == 0 || offset > m_nFileSize || count > m_nFileSize - offset)
        return nullptr;
    // A block in memory returns a pointer into itself, and scratch is left untouched.
    if (const std::uint8_t* view = View())
        return view + offset;
    scratch.resize(count);
    return ReadAt(offset, scratch.data(), count) ? scratch.data() : nullptr;
}

std::unique_ptr<Reader> CreateSourceReader(const std::string& path)
{
    std::unique_ptr<Reader> reader = std::make_unique<Reader_Buffer>();
    // Reader_Buffer refuses empty files and those at or above kBufferReaderLimit, so those fall
    // through to the mapping or the descriptor.
    if (reader->Open(path, 0))
        return reader;
    reader = std::make_unique<Reader_MemoryMapped>();
    if (reader->Open(path, 0))
        return reader;
    reader = std::make_unique<Reader_Disk>();
    if (reader->Open(path, 0))
        return reader;
    return nullptr;
}

} // namespace varnel
