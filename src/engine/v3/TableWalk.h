#pragma once
// The walk of one table's B-tree: interior pages depth first, children in cell order and the right-most
// child last, every table leaf cell decoded into a row and handed to the engine's EmitRow. Each page is
// entered once (visited set shared with the overflow chains), so loops and shared pages end; damage
// costs only the cell or page it touches. Progress is reported per cell; Stop is polled per cell.
#include "engine/RecoveredRow.h"
#include "engine/v3/Payload.h"
#include "engine/v3/Record.h"

#include <cstdint>
#include <functional>
#include <vector>

namespace varnel {
class CMainFrame;
class sqlite_base;
} // namespace varnel

namespace varnel::v3 {

// Hands out the DEFAULT values of the table's columns; asked only when a short record appears.
using DefaultsProvider = std::function<const std::vector<RecoveredValue>&()>;

class TableWalk
{
public:
    TableWalk(sqlite_base& engine, CMainFrame& host, PageSource& pages, const RecordLayout& layout,
              DefaultsProvider defaults);
    // Decodes every row of the tree rooted at rootPage. progressTotal is the position sent when Stop
    // ends the walk (the browse's range, else 0).
    void Run(std::uint64_t rootPage, std::uint64_t progressTotal);

private:
    // What a page turned out to be when entered.
    enum class PageKind { Skipped, Leaf, Interior };
    PageKind Enter(std::uint64_t page, const std::uint8_t*& bytes);
    void CollectChildren(std::uint64_t page, const std::uint8_t* bytes, std::vector<std::uint32_t>& children);
    void DecodeLeaf(std::uint64_t page, const std::uint8_t* bytes);
    void DecodeCell(std::uint64_t page, const std::uint8_t* bytes, std::size_t cell, std::uint32_t cellOffset,
                    std::uint32_t limit, std::uint32_t pointerArrayEnd);
    void ReportPayloadFault(const AssembledPayload& payload, std::uint64_t page);
    void AdvanceProgress();
    bool StopRequested();

    sqlite_base& m_engine;
    CMainFrame& m_host;
    PageSource& m_pages;
    RecordLayout m_layout;
    DefaultsProvider m_defaults;
    VisitedPages m_visited;
    PayloadAssembler m_assembler;
    RecordDecoder m_decoder;
    RecoveredRow m_row;
    std::vector<std::uint8_t> m_vTreePage; // copy of the tree page being read (readers without a view)
    std::vector<std::uint32_t> m_vCellOffsets;
    std::vector<std::uint32_t> m_vCellLimits;
    std::uint64_t m_nProgressStep = 1;
    std::uint64_t m_nProgressTotal = 0;
    std::uint64_t m_nLastPos = 0;
    bool m_bStopped = false;
};

} // namespace varnel::v3
