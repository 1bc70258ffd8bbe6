#pragma once
// Carves the deleted rows of a SQLite 3 file: freeblocks and unallocated space of each table's live
// leaf pages (index leaves for a table without row ids), former leaves on the freelist or reached by
// nothing, and older copies of pages (superseded log frames). Rows equal to a live row of their table
// are not deleted rows and are left out; a row found twice is kept once. A table given as dropped has
// no tree: its rows come from former pages alone, by shape, the page its schema record named as root
// tried for it first. Pages are read only through the PageSource; every walk is bounded.
#include "engine/v3/PageSource.h"
#include "engine/v3/carve/CarvedRow.h"
#include "engine/v3/carve/FreePages.h"

#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>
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
    bool stopped = false;                          // a Stop came first: the rows are not all there
};

// Pages carved so far and in all; false stops the carving.
using CarveProgress = std::function<bool(std::uint64_t done, std::uint64_t total)>;

class DeletedRowCarver
{
public:
    DeletedRowCarver(PageSource& pages, std::vector<CarveTable> tables, TextEncoding encoding);
    void AddOlderPages(std::vector<OlderPage> older) { m_vOlder = std::move(older); }
    // What the page census found reached by nothing: unreferenced pages (overflow chains of deleted
    // records may run through them) and orphaned B-tree pages (carved for dropped tables only: an
    // orphaned page of a live table holds live rows).
    void AddCensusPages(std::vector<std::uint32_t> unreferenced, std::vector<std::uint32_t> orphaned)
    {
        m_vUnreferenced = std::move(unreferenced);
        m_vOrphaned = std::move(orphaned);
    }
    // The root pages of the live indexes: a former index leaf whose records have the shape of theirs
    // is not taken for a table without row ids.
    void AddIndexRoots(std::vector<std::uint32_t> roots) { m_vIndexRoots = std::move(roots); }
    void SetProgress(CarveProgress progress) { m_progress = std::move(progress); }
    CarveResult Run();

private:
    void MarkSchemaTree();
    struct TreePage
    {
        std::uint32_t page = 0;
        bool leaf = false;
    };
    template <class OnPage>
    std::vector<TreePage> WalkTreePages(std::uint32_t root, int owner, bool index, OnPage&& onPage);
    void WalkTree(std::size_t table);
    void CarveLivePage(std::size_t table, std::uint32_t page);
    // The freeblocks of an interior page of a table without row ids: whole rows behind lost child numbers.
    // The unallocated space of an interior page: a leaf that became an interior page (a root that
    // split) keeps its former cells there.
    void CarveInteriorUnallocated(std::size_t table, std::uint32_t pageNumber, const std::uint8_t* bytes);
    void CarveInteriorFreeblocks(std::size_t table, std::uint32_t pageNumber, const std::uint8_t* bytes,
                                 CarveSource source);
    // A page that is no longer (or not in this copy) part of a tree: its cells decoded whole, its
    // table told by their shape. preferred: the table whose tree holds this page number now.
    // droppedOnly: the page may hold live rows of a damaged tree, only a dropped table may take it.
    void CarveFormerLeaf(std::uint32_t pageNumber, const std::uint8_t* bytes, CarveSource source, int preferred,
                         bool droppedOnly = false);
    // A freelist trunk page that was a table leaf: its header and pointers are overwritten by the list,
    // its cells past them are scanned for.
    void CarveFormerTrunk(std::uint32_t pageNumber, const std::uint8_t* bytes);
    // The cells of a former trunk page read as one kind (index: cells of a table without row ids),
    // with the table each is attributed to (-1: none told).
    std::vector<std::pair<int, CarvedRow>> ScanFormerTrunk(std::uint32_t pageNumber, const std::uint8_t* bytes,
                                                          bool index);
    // The dropped table whose former root is page, -1 for none.
    int DroppedTableRootedAt(std::uint32_t page) const;
    int AttributeByShape(const std::vector<std::vector<std::uint64_t>>& cellTypes, int preferred, bool index,
                         bool droppedOnly) const;
    // Records of a live index's shape: as many fields as one, the last an integer (a row id).
    bool LooksLikeIndexEntries(const std::vector<std::vector<std::uint64_t>>& cellTypes) const;
    void NoteIndexFieldCounts();
    bool Tick();
    // The lowest and highest row id a freed cell of a live leaf can have had.
    using RowidBounds = std::pair<std::int64_t, std::int64_t>;
    void CarveFreeSpace(std::size_t table, std::uint32_t pageNumber, const std::uint8_t* bytes, CarveSource freeblockSource,
                        const RowidBounds* rowids = nullptr);
    void KeepDistinct(CarveResult& result);

    PageSource& m_pages;
    std::vector<CarveTable> m_vTables;
    TextEncoding m_encoding;
    std::vector<OlderPage> m_vOlder;
    std::vector<std::uint32_t> m_vUnreferenced;
    std::vector<std::uint32_t> m_vOrphaned;
    std::vector<std::uint32_t> m_vIndexRoots;
    std::set<std::size_t> m_setIndexFieldCounts;
    ChainPages m_chain;
    ChainPages m_anyChain = ChainPages::Any();
    CarveProgress m_progress;
    std::uint64_t m_nDone = 0;
    std::uint64_t m_nTotal = 0;
    bool m_bStopped = false;
    std::vector<std::vector<std::uint32_t>> m_vLeaves;    // per table
    std::vector<std::vector<std::uint32_t>> m_vInteriors; // per table
    std::vector<int> m_vPageTable;                     // per page number: the table whose tree holds it, -1 none, -2 the schema
    std::vector<std::vector<std::uint64_t>> m_vLiveKeys; // per table: digests of its live rows' values, sorted
    std::vector<std::unordered_map<std::uint32_t, RowidBounds>> m_vRowidBounds; // per table: per live leaf
    std::vector<std::vector<std::uint64_t>> m_vLiveShapes; // per table with row ids: RowShapeKey of its live rows, sorted
    std::vector<std::vector<CarvedRow>> m_vFound;
    std::vector<CarvedRow> m_vUnassigned;
    std::vector<std::uint8_t> m_vBuffer;
};

} // namespace varnel::v3::carve
