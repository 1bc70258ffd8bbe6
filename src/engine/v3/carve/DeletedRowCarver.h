#pragma once
// Carves the deleted rows of a SQLite 3 file: freeblocks and unallocated space of each table's live
// leaf pages, former table leaves on the freelist, and older copies of pages (superseded log frames).
// Rows equal to a live row of their table are not deleted rows and are left out; a row found twice is
// kept once. A table given as dropped has no tree: its rows come from former pages alone, by shape,
// the page its schema record named as root tried for it first. Pages are read only through the
// PageSource; every walk is bounded.
#include "engine/v3/PageSource.h"
#include "engine/v3/carve/CarvedRow.h"

#include <cstdint>
#include <set>
#include <string>
#include <vector>

namespace varnel::v3::carve {

// A copy of a page other than the one the database now shows.
struct OlderPage
{
    std::uint32_t page = 0;
    std::vector<std::uint8_t> bytes; // PageSize() of them
};

struct CarveResult
{
    std::vector<std::vector<CarvedRow>> tableRows; // per table given to the carver
    std::vector<CarvedRow> unassigned;             // rows whose table cannot be told
};

class DeletedRowCarver
{
public:
    DeletedRowCarver(PageSource& pages, std::vector<CarveTable> tables, TextEncoding encoding);
    void AddOlderPages(std::vector<OlderPage> older) { m_vOlder = std::move(older); }
    CarveResult Run();

private:
    void MarkSchemaTree();
    template <class OnLeaf>
    void WalkTablePages(std::uint32_t root, int owner, OnLeaf&& onLeaf);
    void WalkTree(std::size_t table);
    void CarveLivePage(std::size_t table, std::uint32_t page);
    // A page that is no longer (or not in this copy) part of a tree: its cells decoded whole, its
    // table told by their shape. preferred: the table whose tree holds this page number now.
    void CarveFormerLeaf(std::uint32_t pageNumber, const std::uint8_t* bytes, CarveSource source, int preferred);
    // A freelist trunk page that was a table leaf: its header and pointers are overwritten by the list,
    // its cells past them are scanned for.
    void CarveFormerTrunk(std::uint32_t pageNumber, const std::uint8_t* bytes);
    // The dropped table whose former root is page, -1 for none.
    int DroppedTableRootedAt(std::uint32_t page) const;
    int AttributeByShape(const std::vector<std::vector<std::uint64_t>>& cellTypes, int preferred) const;
    void CarveFreeSpace(std::size_t table, std::uint32_t pageNumber, const std::uint8_t* bytes, CarveSource freeblockSource);
    void KeepDistinct(CarveResult& result);

    PageSource& m_pages;
    std::vector<CarveTable> m_vTables;
    TextEncoding m_encoding;
    std::vector<OlderPage> m_vOlder;
    std::vector<std::vector<std::uint32_t>> m_vLeaves; // per table
    std::vector<int> m_vPageTable;                     // per page number: the table whose tree holds it, -1 none, -2 the schema
    std::vector<std::vector<std::uint64_t>> m_vLiveKeys; // per table: digests of its live rows' values, sorted
    std::vector<std::vector<CarvedRow>> m_vFound;
    std::vector<CarvedRow> m_vUnassigned;
    std::vector<std::uint8_t> m_vBuffer;
};

} // namespace varnel::v3::carve
