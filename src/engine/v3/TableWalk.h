#pragma once
// The walk of one table's B-tree (the bounded BtreeWalker, its visited set shared with the overflow
// chains): every table leaf cell decoded into a row and handed to the walk's row sink; damage costs
// only the cell or page it touches. Progress is reported per cell; Stop is polled per cell.
// A row whose key lies outside the range its parent cells give its page comes from damaged bytes: it
// is handed over after every other row, so that it can never take the key of a sound row first.
// A leaf is decoded whole before its rows are handed over: when one of its records does not fit the
// table, the page holds another table's rows and none of them is handed over.
#include "engine/RecoveredRow.h"
#include "engine/SaveSummary.h"
#include "engine/v3/BtreeWalker.h"
#include "engine/v3/KeysRead.h"
#include "engine/v3/LargePayload.h"
#include "engine/v3/PageRows.h"
#include "engine/v3/RecordPayload.h"
#include "engine/v3/Record.h"
#include "engine/v3/RowFit.h"
#include "engine/v3/WalkProgress.h"
#include "engine/v3/carve/FreePages.h"

#include <climits>
#include <cstdint>
#include <functional>
#include <memory>

#include <string>
#include <vector>

namespace varnel {
class EngineHost;
class sqlite_base;
} // namespace varnel

namespace varnel::v3 {

// Hands out the DEFAULT values of the table's columns; asked only when a short record appears.
using DefaultsProvider = std::function<const std::vector<RecoveredValue>&()>;

// The table a walk reads rows for: its name as logged and the shape its rows must have.
struct WalkTable
{
    std::u16string name;
    RowFit fit;
    // Pages of other trees a damaged pointer of this one leads to (sorted): not entered.
    std::vector<std::uint64_t> foreignPages;
    // Orphaned leaves that fill key ranges this tree lost: read after the tree.
    std::vector<std::uint64_t> adoptedLeaves;
};

// Whether a walk of table may enter page: not when another tree owns it (logged then).
bool AdmitOwnPage(EngineHost& host, const WalkTable& table, std::uint64_t page);
// The damage a table or WITHOUT ROWID walk meets, in the words both use; false for CellOutsidePage,
// which each walk words itself.
bool ReportTreeDamage(EngineHost& host, WalkDamage damage, std::uint64_t page);

// Walks each adopted page with walk, after the tree, counting into yield the rows it hands over
// (rowsHanded: the walk's running count) and the pages that gave none.
template <class StopFn, class WalkFn>
void WalkAdoptedPages(const std::vector<std::uint64_t>& pages, const std::uint64_t& rowsHanded,
                      OrphanLeafYield& yield, StopFn stopRequested, WalkFn walk)
{
    for (const std::uint64_t page : pages)
    {
        if (stopRequested())
            break;
        const std::uint64_t before = rowsHanded;
        walk(page);
        ++yield.pages;
        yield.rows += rowsHanded - before;
        if (rowsHanded == before)
            yield.pagesWithoutRows.push_back(page);
    }
}

class TableWalk : private BtreeVisitor
{
public:
    TableWalk(sqlite_base& engine, EngineHost& host, PageSource& pages, const RecordLayout& layout,
              DefaultsProvider defaults, WalkTable table, IRowSink& rows);
    // Decodes every row of the tree rooted at rootPage (0: no tree, the adopted leaves only). progressTotal is the position sent when Stop
    // ends the walk (the browse's range, else 0).
    void Run(std::uint64_t rootPage, std::uint64_t progressTotal);
    // Rows the adopted leaves gave, and the leaves that gave none.
    const OrphanLeafYield& AdoptedYield() const { return m_adoptedYield; }

private:
    // Keys a page may hold: above low (when hasLow) and up to high, as the cells above it say.
    struct KeyRange
    {
        bool hasLow = false;
        std::int64_t low = 0;
        std::int64_t high = INT64_MAX;
        bool Contains(std::int64_t key) const { return (!hasLow || key > low) && key <= high; }
    };

    // ---- the walk's visitor ----
    bool StopRequested() override;
    bool Admit(std::uint64_t page) override;
    void OnLeaf(const WalkedPage& page) override;
    void OnInterior(const WalkedPage& page) override;
    void OnDamage(WalkDamage damage, std::uint64_t page, std::uint64_t parent, std::uint32_t cell) override;
    // A page of the tree whose B-tree header is destroyed (a torn write): its intact cells are read as
    // a leaf's, and only rows whose keys lie in the range its parent gives are handed over (with no
    // parent to vouch for the keys, only cells that fill the page's end back to back as a leaf's do).
    void OnUnexpectedPage(const WalkedPage& page) override;

    // The keys page may hold, as its parent's cells say (all keys for the page a walk starts at).
    KeyRange KeysOf(const WalkedPage& page) const;
    void DecodeLeaf(const WalkedPage& page);
    void DecodeCell(std::uint64_t page, const std::uint8_t* bytes, std::size_t cell, std::uint32_t cellOffset,
                    std::uint32_t limit, std::uint32_t pointerArrayEnd);
    // Hands over the rows of the leaf just decoded, unless one of them does not fit the table.
    void EmitLeaf(std::uint64_t page);
    // Emits the row now, or keeps it for the end of the walk when its key is outside the page's range.
    void EmitOrDefer(const RecoveredRow& row, std::int64_t key);
    void EmitDeferredRows();
    void ReportPayloadFault(const AssembledPayload& payload, std::uint64_t page);

    IRowSink& m_rows;
    EngineHost& m_host;
    PageSource& m_pages;
    RecordLayout m_layout;
    DefaultsProvider m_defaults;
    WalkTable m_table;
    VisitedPages m_visited; // tree and overflow pages alike
    BtreeWalker m_walker;
    PayloadAssembler m_assembler;
    CompactPayload m_compact; // a large cell's record without its large blobs
    RecordDecoder m_decoder;
    PageRows m_leafRows;
    std::vector<std::vector<KeyRange>> m_vChildKeys; // per depth: the keys of each child of the interior page there
    KeyRange m_leafKeys;                      // range of the leaf being decoded
    std::size_t m_nLeafDeferred = 0;          // rows of that leaf kept for the end
    std::vector<RecoveredRow> m_vDeferredRows;
    std::vector<std::int64_t> m_vDeferredKeys;
    // Keys handed over so far: a row kept for the end whose key one of them had is the same row seen
    // again (a page copied over another) and is left out.
    KeysRead m_keysRead;
    std::uint64_t m_nRowsHanded = 0; // rows emitted or deferred so far
    OrphanLeafYield m_adoptedYield;
    WalkProgress m_progress;
    // The overflow pages cells found on pages without a header may read, over the whole walk.
    std::unique_ptr<carve::ChainPages> m_pHeaderlessChains;
};

} // namespace varnel::v3
