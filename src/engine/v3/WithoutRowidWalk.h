#pragma once
// The rows of a WITHOUT ROWID table live in an index B-tree: every cell, interior cells included, holds
// one whole record, its primary key columns first and then the others in declaration order. This walk
// visits the tree in key order (a child's rows, then the interior cell's own row), puts each record's
// values back in the table's column order and hands the row to the walk's row sink. A page's rows are
// all decoded before its children are read: a page with a record that does not fit the table gives
// none. Bounded like the table walk: each page is entered once, the depth is limited, damage costs
// only what it touches.
#include "engine/RecoveredRow.h"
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

// Cells of the index B-tree pages reachable from rootPage: the rows a walk will try to decode.
std::uint64_t CountIndexTreeCells(PageSource& pages, std::uint64_t rootPage);

class WithoutRowidWalk
{
public:
    // columnOrder: WithoutRowidColumnOrder of the table; layout.columnCount is the table's stored
    // column count.
    WithoutRowidWalk(sqlite_base& engine, EngineHost& host, PageSource& pages, const RecordLayout& layout,
                     std::vector<int> columnOrder, DefaultsProvider defaults, WalkTable table, IRowSink& rows);
    // The tree of rootPage, then the orphaned leaves the table adopted.
    void Run(std::uint64_t rootPage, std::uint64_t progressTotal);
    // Rows the adopted leaves gave, and the leaves that gave none.
    const OrphanLeafYield& AdoptedYield() const { return m_adoptedYield; }

private:
    // children: follow an interior page's child pointers (not for an adopted page: its children are
    // orphans placed on their own).
    void Enter(std::uint64_t page, int depth, bool children = true);
    // Decodes the cell's row into rows (its key: the cell's index); false when its record does not fit
    // the table.
    bool DecodeCell(std::uint64_t page, const std::uint8_t* bytes, std::size_t index, std::uint32_t payloadAt,
                    PageRows& rows);
    bool StopRequested();

    IRowSink& m_rows;
    EngineHost& m_host;
    PageSource& m_pages;
    RecordLayout m_layout;
    std::vector<int> m_vColumnOrder;
    DefaultsProvider m_defaults;
    WalkTable m_table;
    VisitedPages m_visited;
    PayloadAssembler m_assembler;
    RecordDecoder m_decoder;
    RecoveredRow m_record;
    std::vector<PageRows> m_vLevelRows; // the rows of the page being read at each depth
    std::uint64_t m_nRowsHanded = 0;
    OrphanLeafYield m_adoptedYield;
    WalkProgress m_progress;
};

} // namespace varnel::v3
