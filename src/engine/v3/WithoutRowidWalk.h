#pragma once
// The rows of a WITHOUT ROWID table live in an index B-tree: every cell, interior cells included, holds
// one whole record, its primary key columns first and then the others in declaration order. This walk
// visits the tree in key order (a child's rows, then the interior cell's own row), puts each record's
// values back in the table's column order and hands the row to the walk's row sink. A page's rows are
// all decoded before its children are read: a page with a record that does not fit the table gives
// none. The bounded BtreeWalker leads it through the tree; damage costs only what it touches.
#include "engine/RecoveredRow.h"
#include "engine/v3/BtreeWalker.h"
#include "engine/v3/Record.h"
#include "engine/v3/RecordPayload.h"
#include "engine/v3/TableWalk.h"
#include "engine/v3/WalkProgress.h"

#include <cstdint>
#include <string_view>
#include <vector>

namespace varnel {
class EngineHost;
class sqlite_base;
} // namespace varnel

namespace varnel::v3 {

// For each value of a record of the WITHOUT ROWID table createTableSql makes, the index of its column
// among the table's stored columns (declaration order, virtual generated columns left out). Empty when
// the text does not compile. The text is compiled on a private in-memory connection under the guard.
std::vector<int> WithoutRowidColumnOrder(std::string_view createTableSql);

class WithoutRowidWalk : private BtreeVisitor
{
public:
    // columnOrder: WithoutRowidColumnOrder of the table; layout.columnCount is the table's stored
    // column count.
    WithoutRowidWalk(sqlite_base& engine, EngineHost& host, PageSource& pages, const RecordLayout& layout,
                     std::vector<int> columnOrder, DefaultsProvider defaults, WalkTable table, IRowSink& rows);
    // The tree of rootPage, then the orphaned pages the table adopted (each alone: its children are
    // orphans placed on their own).
    void Run(std::uint64_t rootPage, std::uint64_t progressTotal);
    // Rows the adopted pages gave, and the pages that gave none.
    const OrphanLeafYield& AdoptedYield() const { return m_adoptedYield; }

private:
    // The rows of the page being read at one depth, and the next of them to hand over.
    struct LevelRows
    {
        PageRows rows;
        std::size_t next = 0;
        bool fits = true; // the page is the table's own
    };

    // ---- the walk's visitor ----
    bool StopRequested() override;
    bool Admit(std::uint64_t page) override;
    void OnLeaf(const WalkedPage& page) override;
    void OnInterior(const WalkedPage& page) override;
    void AfterChild(const WalkedPage& page, std::uint32_t cell) override;
    void OnInteriorDone(const WalkedPage& page) override;
    void OnDamage(WalkDamage damage, std::uint64_t page, std::uint64_t parent, std::uint32_t cell) override;

    // Decodes every row of the page before any is handed over: a page whose records mostly do not fit
    // the table gives none.
    LevelRows& DecodePage(const WalkedPage& page);
    // Hands over the row of cell, when it was decoded and fits.
    void EmitRowOf(LevelRows& level, std::uint32_t cell);
    // Decodes the cell's row into rows (its key: the cell's index); false when its record does not fit
    // the table.
    bool DecodeCell(std::uint64_t page, const std::uint8_t* bytes, std::size_t index, std::uint32_t payloadAt,
                    PageRows& rows);

    IRowSink& m_rows;
    EngineHost& m_host;
    PageSource& m_pages;
    RecordLayout m_layout;
    std::vector<int> m_vColumnOrder;
    DefaultsProvider m_defaults;
    WalkTable m_table;
    VisitedPages m_visited; // tree and overflow pages alike
    BtreeWalker m_walker;
    PayloadAssembler m_assembler;
    RecordDecoder m_decoder;
    RecoveredRow m_record;
    std::vector<LevelRows> m_vLevelRows; // per depth
    std::uint64_t m_nRowsHanded = 0;
    OrphanLeafYield m_adoptedYield;
    WalkProgress m_progress;
};

} // namespace varnel::v3
