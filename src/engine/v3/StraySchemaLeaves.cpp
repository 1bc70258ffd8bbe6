#include "engine/v3/StraySchemaLeaves.h"

#include "engine/v3/SchemaText.h"
#include "platform/TextConvert.h"

#include <string>

namespace varnel::v3 {

namespace {

constexpr std::uint8_t kTableLeafType = kPageLeafTable;
// Pages looked at for encoding texts: enough to pass the first tables' leaves of a damaged schema.
constexpr std::uint64_t kPagesScannedForGuess = 4096;

bool IsSchemaType(const std::u16string& type)
{
    return type == u"table" || type == u"index" || type == u"view" || type == u"trigger";
}

template <class S, class ReadFn>
bool CellIsSchemaRecord(ReadFn read, bool utf16, bool bigEndian)
{
    SchemaText<S> row;
    if (!read(row) || !row.recordClean || row.form != SchemaTextForm::Column)
        return false;
    const std::u16string type = utf16 ? DecodeUtf16Units(row.typeField, bigEndian) : Utf8ToUtf16(row.typeField);
    return IsSchemaType(type);
}

bool PageIsSchemaLeaf(const SourceBytes& src, const PageGeometry& geometry, std::uint64_t page,
                      const BtreePageHeader& header, bool utf16, bool bigEndian, std::vector<std::uint8_t>& bytes)
{
    std::vector<std::uint16_t> cells;
    bool truncated = false;
    if (header.cellCount == 0 || !ReadCellPointers(src, geometry, page, header, cells, &truncated) || truncated ||
        cells.empty())
        return false;
    bytes.resize(geometry.pageSize);
    if (!src.Read(geometry.PageStart(page), bytes.data(), geometry.pageSize))
        return false;
    for (const std::uint16_t cell : cells)
    {
        const bool schema =
            utf16 ? CellIsSchemaRecord<std::u16string>(
                        [&](SchemaText<std::u16string>& row) {
                            return ReadSchemaTextW(src, geometry, page, bytes.data(), cell, bigEndian, row);
                        },
                        utf16, bigEndian)
                  : CellIsSchemaRecord<std::string>(
                        [&](SchemaText<std::string>& row) {
                            return ReadSchemaText(src, geometry, page, bytes.data(), cell, row);
                        },
                        utf16, bigEndian);
        if (!schema)
            return false;
    }
    return true;
}

} // namespace

std::vector<std::uint64_t> FindStraySchemaLeaves(const SourceBytes& src, const PageGeometry& geometry,
                                                 const std::vector<BtreePageHeader>& headers,
                                                 const std::set<std::uint64_t>& reached, bool utf16, bool bigEndian)
{
    std::vector<std::uint64_t> found;
    std::vector<std::uint8_t> bytes;
    const std::uint64_t last = std::min<std::uint64_t>(geometry.pageCount, headers.size());
    for (std::uint64_t page = 2; page <= last; ++page)
    {
        const BtreePageHeader& header = headers[static_cast<std::size_t>(page - 1)];
        if (header.type != kTableLeafType || reached.count(page) != 0)
            continue;
        if (PageIsSchemaLeaf(src, geometry, page, header, utf16, bigEndian, bytes))
            found.push_back(page);
    }
    return found;
}

std::vector<std::uint8_t> FirstTableLeafBytes(const SourceBytes& src, const PageGeometry& geometry, std::size_t maxPages)
{
    std::vector<std::uint8_t> bytes;
    std::size_t taken = 0;
    const std::uint64_t last = std::min(geometry.pageCount, kPagesScannedForGuess);
    for (std::uint64_t page = 1; page <= last && taken < maxPages; ++page)
    {
        std::uint8_t type = 0;
        if (!src.Read(geometry.PageStart(page) + PageGeometry::BtreeHeaderOffset(page), &type, 1) ||
            type != kTableLeafType)
            continue;
        const std::size_t at = bytes.size();
        bytes.resize(at + geometry.pageSize);
        if (!src.Read(geometry.PageStart(page), bytes.data() + at, geometry.pageSize))
        {
            bytes.resize(at);
            continue;
        }
        ++taken;
    }
    return bytes;
}

} // namespace varnel::v3
