#include "engine/v3/LayoutInference.h"

#include "engine/v3/DatabaseHeader.h"
#include "engine/v3/LeafRecords.h"
#include "engine/v3/Sqlite3Format.h"

#include <algorithm>
#include <vector>

namespace varnel::v3 {

namespace {

// Enough pages to tell the page size of any real file; a bound on the time taken.
constexpr std::uint64_t kBytesExamined = 16u << 20;
constexpr std::uint64_t kBytesChecked = 2u << 20;
// A page size the header names stands unless another gives clearly more B-tree pages (twice the
// size lands on every other page start, half of it on page middles, which rarely pass).
constexpr std::uint64_t kClearlyMoreNumerator = 3, kClearlyMoreDenominator = 2;

bool IsLegalPageSize(std::uint32_t size)
{
    return size >= sqlite3fmt::kMinPageSize && size <= sqlite3fmt::kMaxPageSize && (size & (size - 1)) == 0;
}

} // namespace

std::uint64_t CountBtreePages(Reader& reader, std::uint64_t baseOffset, std::uint32_t pageSize, std::uint64_t maxBytes)
{
    const std::uint64_t size = reader.FileSize();
    if (size <= baseOffset || pageSize < sqlite3fmt::kMinPageSize || pageSize > sqlite3fmt::kMaxPageSize)
        return 0;
    const std::uint64_t pages = std::min(size - baseOffset, maxBytes) / pageSize;
    std::vector<std::uint8_t> bytes(pageSize);
    std::uint64_t count = 0;
    for (std::uint64_t page = 1; page <= pages; ++page)
        if (reader.ReadAt(baseOffset + (page - 1) * pageSize, bytes.data(), pageSize) &&
            LooksLikeBtreePage(bytes.data(), page, pageSize))
            ++count;
    return count;
}

InferredLayout InferSqlite3Layout(Reader& reader, std::uint64_t baseOffset)
{
    InferredLayout layout;
    layout.baseOffset = baseOffset;
    for (std::uint32_t pageSize = sqlite3fmt::kMinPageSize; pageSize <= sqlite3fmt::kMaxPageSize; pageSize *= 2)
    {
        // A larger size also lands on page starts, at half the count: the most pages win.
        const std::uint64_t count = CountBtreePages(reader, baseOffset, pageSize, kBytesExamined);
        if (count > layout.btreePages)
            layout.pageSize = pageSize, layout.btreePages = count;
    }
    layout.found = layout.btreePages > 0;
    if (!layout.found)
        return layout;
    std::vector<std::uint8_t> first(layout.pageSize);
    if (reader.ReadAt(baseOffset, first.data(), layout.pageSize))
        layout.encoding = GuessTextEncoding(first.data(), first.size());
    return layout;
}

std::uint32_t PageSizeOfPages(Reader& reader, std::uint64_t baseOffset, std::uint32_t headerPageSize)
{
    if (headerPageSize == 1)
        headerPageSize = sqlite3fmt::kMaxPageSize;
    if (IsLegalPageSize(headerPageSize))
    {
        const std::uint64_t own = CountBtreePages(reader, baseOffset, headerPageSize, kBytesChecked);
        const std::uint64_t larger = CountBtreePages(reader, baseOffset, headerPageSize * 2, kBytesChecked);
        const std::uint64_t smaller = CountBtreePages(reader, baseOffset, headerPageSize / 2, kBytesChecked);
        if (std::max(larger, smaller) * kClearlyMoreDenominator <= own * kClearlyMoreNumerator)
            return headerPageSize;
    }
    const InferredLayout layout = InferSqlite3Layout(reader, baseOffset);
    return layout.found ? layout.pageSize : 0;
}

} // namespace varnel::v3
