/*
 * Finds table leaf pages that no walk reached but that hold only schema records, and gathers the
 * raw bytes of early table leaf pages for guessing the text encoding. FindStraySchemaLeaves first
 * rules pages out by the header list and the reached set. PageIsSchemaLeaf then reads every cell
 * with the decoder for the chosen encoding. It accepts the page only when each cell is a clean
 * column-form record whose type names a schema object. One page buffer is reused across each scan.
 */
#include "engine/v3/StraySchemaLeaves.h"

#include "engine/v3/BtreePage.h"
#include "engine/v3/SchemaText.h"
#include "platform/TextConvert.h"

#include <algorithm>
#include <string>

namespace varnel::v3 {

namespace {

// Pages looked at for encoding texts: enough to pass the first tables' leaves of a damaged schema.
constexpr std::uint64_t kPagesScannedForGuess = 4096;

// Exact, case-sensitive match against four types; any other text, the empty string included, is
// refused.
bool IsSchemaType(const std::u16string& type)
{
    return type == u"table" || type == u"index" || type == u"view" || type == u"trigger";
}

template <class S>
bool IsCleanSchemaRecord(bool read, const SchemaText<S>& row, bool utf16, bool bigEndian)
{
    // A record that failed to read, is not clean, or is not in column form refuses the cell, and
    // through the caller the whole page.
    if (!read || !row.recordClean || row.form != SchemaTextForm::Column)
        return false;
    // The type field becomes UTF-16 from raw units in the given byte order, or from UTF-8, so one
    // comparison serves both encodings.
    return IsSchemaType(utf16 ? DecodeUtf16Units(row.typeField, bigEndian) : Utf8ToUtf16(row.typeField));
}

bool PageIsSchemaLeaf(PageSource& pages, std::uint64_t page, bool utf16, bool bigEndian,
                      std::vector<std::uint8_t>& buffer)
{
    // A page that cannot be read counts as not a schema leaf.
    const std::uint8_t* bytes = pages.Page(page, buffer);
    if (!bytes)
        return false;
    const std::uint32_t header = BtreeHeaderOffset(page);
    if (bytes[header] != kPageLeafTable)
        return false;
    const std::uint32_t pointerArray = CellPointerArrayOffset(page, kPageLeafTable);
    const std::uint32_t declared = ParseBtreePageHeader(bytes + header).cellCount;
    const std::uint32_t cells = ConsistentCellCount(bytes, header, pointerArray, pages.UsableSize());
    // An empty leaf gives no record to check. A declared count that differs from the count the
    // pointer array and usable size allow means the header is not trusted.
    if (cells == 0 || cells != declared)
        return false;
    for (std::uint32_t i = 0; i < cells; ++i)
    {
        const std::uint32_t cell = CellPointer(bytes, pointerArray, i);
        bool schema = false;
        if (utf16)
        {
            SchemaText<std::u16string> row;
            schema = IsCleanSchemaRecord(ReadSchemaTextW(pages, page, bytes, cell, bigEndian, row), row, utf16, bigEndian);
        }
        else
        {
            SchemaText<std::string> row;
            schema = IsCleanSchemaRecord(ReadSchemaText(pages, page, bytes, cell, row), row, utf16, bigEndian);
        }
        // The first cell that fails ends the page's scan.
        if (!schema)
            return false;
    }
    return true;
}

} // namespace

std::vector<std::uint64_t> FindStraySchemaLeaves(PageSource& pages, const std::vector<BtreePageHeader>& headers,
                                                 const std::set<std::uint64_t>& reached, bool utf16, bool bigEndian)
{
    std::vector<std::uint64_t> found;
    std::vector<std::uint8_t> buffer;
    // headers is indexed by page - 1, so capping at its size keeps every index inside it. The scan
    // starts at 2, leaving page 1 out.
    const std::uint64_t last = std::min<std::uint64_t>(pages.PageCount(), headers.size());
    for (std::uint64_t page = 2; page <= last; ++page)
    {
        // Pages the header list rules out, or that a walk already reached, are never read.
        if (headers[static_cast<std::size_t>(page - 1)].type != kPageLeafTable || reached.count(page) != 0)
            continue;
        if (PageIsSchemaLeaf(pages, page, utf16, bigEndian, buffer))
            found.push_back(page);
    }
    return found;
}

std::vector<std::uint8_t> FirstTableLeafBytes(PageSource& pages, std::size_t maxPages)
{
    std::vector<std::uint8_t> bytes, buffer;
    std::size_t taken = 0;
    // The scan ends after kPagesScannedForGuess pages or maxPages leaves, whichever comes first; a
    // maxPages of 0 gives an empty result.
    const std::uint64_t last = std::min(pages.PageCount(), kPagesScannedForGuess);
    for (std::uint64_t page = 1; page <= last && taken < maxPages; ++page)
    {
        const std::uint8_t* data = pages.Page(page, buffer);
        if (!data || data[BtreeHeaderOffset(page)] != kPageLeafTable)
            continue;
        // Whole pages are appended, so the result is taken * PageSize bytes: 3 leaves of 4096
        // bytes give 12288.
        bytes.insert(bytes.end(), data, data + pages.PageSize());
        ++taken;
    }
    return bytes;
}

} // namespace varnel::v3
