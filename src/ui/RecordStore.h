#pragma once
// The rows of the records list, packed: every row is a few bytes in the byte arena of its chunk (a tag
// per value, integers as varints, reals as 8 bytes, texts as UTF-8 and blobs as their bytes), found by
// one 32-bit offset. A million rows are a few thousand allocations instead of millions of strings, and
// freeing them gives the memory back to the system. Not thread-safe: CVarnelStatic locks around it.
//
// Full chunks never change again and are shared: a snapshot lets another thread (a sort) read them
// without the owner's lock while rows go on arriving.
#include "engine/RecoveredRow.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace varnel {

// One value as stored: bytes point into the chunk that holds it.
struct PackedValue
{
    RecoveredValue::Kind kind = RecoveredValue::Kind::Null;
    std::int64_t integer = 0;
    double real = 0.0;
    std::string_view bytes;

    RecoveredValue ToValue() const;
};

class RecordStore
{
public:
    struct Chunk
    {
        std::size_t firstRow = 0;          // index of its first row in the store
        std::string bytes;                 // the rows, one after the other
        std::vector<std::uint32_t> starts; // where each row begins in bytes
    };
    using SharedChunk = std::shared_ptr<const Chunk>;

    RecordStore() = default;
    RecordStore(RecordStore&& other) noexcept;
    RecordStore& operator=(RecordStore&& other) noexcept;
    RecordStore(const RecordStore&) = delete;
    RecordStore& operator=(const RecordStore&) = delete;
    ~RecordStore();

    // A row of values; shown (when not empty) picks the values in list order, -1 for an empty cell.
    // leading, when given, is a text cell put before them (the row's state).
    void Append(const RecoveredRow& row, const std::vector<int>& shown = {}, const std::string* leading = nullptr);
    // A row of texts (each stored as text).
    void AppendTexts(const std::vector<std::u16string>& cells);
    // Replaces one value of a row, adding cells up to column as needed.
    void SetValue(std::size_t row, std::size_t column, RecoveredValue value);

    std::size_t Size() const { return m_nRows; }
    bool Empty() const { return m_nRows == 0; }
    std::size_t CellCount(std::size_t row) const;
    // Invalid indexes give NULL / an empty row.
    RecoveredValue Value(std::size_t row, std::size_t column) const;
    RecoveredRow Values(std::size_t row) const;
    // The texts of the records list (DisplayText of each value).
    std::vector<std::u16string> Texts(std::size_t row) const;
    // Calls visit(const PackedValue&) for each value of a row, without copying it.
    template <typename Visit>
    void VisitRow(std::size_t row, Visit&& visit) const;
    // Bytes held by the arenas and offsets (capacity included).
    std::size_t BytesHeld() const;
    void swap(RecordStore& other) noexcept;

    // Every row so far, in chunks (in row order) another thread may read without any lock.
    std::vector<SharedChunk> Snapshot() const;

    // A chunk ends at this many rows or once its arena holds this many bytes (so that the offsets stay
    // 32-bit and growing the open chunk never copies much).
    static constexpr std::size_t kRowsPerChunk = 4096;
    static constexpr std::size_t kChunkBytes = 16u << 20;

    // Reading a chunk's rows.
    static std::size_t RowCount(const Chunk& chunk) { return chunk.starts.size(); }
    // The encoded row's first byte, and a bound for reading it (the end of its chunk's arena).
    static const char* RowBegin(const Chunk& chunk, std::size_t local);
    static const char* RowEnd(const Chunk& chunk, std::size_t local);
    // The value at column of the row at p (NULL when the row has fewer values).
    static PackedValue CellOf(const char* p, const char* end, std::size_t column);
    // Decodes the value at p and moves p past it.
    static PackedValue Next(const char*& p, const char* end);
    // Reads the count of values that starts a row and moves p past it.
    static std::size_t ReadCellCount(const char*& p, const char* end);

private:
    Chunk& OpenChunk();
    void FinishRow(const std::string& encoded);
    const Chunk* ChunkOf(std::size_t row, std::size_t& local) const;
    void Release();

    std::vector<std::shared_ptr<Chunk>> m_vChunks; // all full but the last
    std::size_t m_nRows = 0;
    std::string m_strScratch; // the row being encoded
};

template <typename Visit>
void RecordStore::VisitRow(std::size_t row, Visit&& visit) const
{
    std::size_t local = 0;
    const Chunk* chunk = ChunkOf(row, local);
    if (!chunk)
        return;
    const char* p = RowBegin(*chunk, local);
    const char* end = RowEnd(*chunk, local);
    const std::size_t cells = ReadCellCount(p, end);
    for (std::size_t i = 0; i < cells && p < end; ++i)
        visit(Next(p, end));
}

} // namespace varnel
