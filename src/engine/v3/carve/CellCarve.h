#pragma once
// Cells carved from the free parts of a leaf page. A freed cell lost its first four bytes to a
// freeblock header (next offset, size): its payload length, its row id and usually the record's header
// size and first serial type. Every reading the table's columns allow is tried, and a cell is kept only
// when exactly one reading makes it and the cells after it decode to the end of the free run.
// A table without row ids has index cells (payload length, record) on index leaves; their readings
// are in IndexCellCarve.cpp. A cell whose payload spills is read only when its whole overflow chain
// lies on pages nothing else uses (ChainPages) and ends where the payload does.
#include "engine/v3/PageSource.h"
#include "engine/v3/RecordPayload.h"
#include "engine/v3/carve/CarvedRow.h"
#include "engine/v3/carve/FreePages.h"

#include <set>

#include <cstdint>
#include <climits>
#include <vector>

namespace varnel::v3::carve {

struct CellReading
{
    std::uint32_t end = 0; // offset just past the cell on its page
    std::optional<std::int64_t> rowid;
    std::uint32_t rowidBytes = 0; // a lost row id: the length of its varint the reading implies
    std::vector<std::uint64_t> types;
    RecoveredRow values;
};

class CellCarver
{
public:
    // table null: the page's table is not known (only intact cells can be read, by their own header);
    // indexCells then says which kind of cell the page holds. chain null: no overflow chain is read.
    CellCarver(PageSource& pages, const CarveTable* table, TextEncoding encoding, const ChainPages* chain,
               bool indexCells = false);

    // Live cells found on a page whose header is gone may hold nothing but NULLs and zeros; carved
    // deleted cells may not (zeroed space decodes so). Live cells are held to the table's shape only,
    // deleted ones also to the way the library writes values (StoredAsWritten).
    void KeepEmptyRows(bool keep) { m_bKeepEmptyRows = keep; }
    // The row ids a freed cell of this leaf can have had: between the live row ids of the leaves
    // before and after it in the tree (their dividers stand between as long as the leaf is not
    // rebuilt, which would have cleared its free blocks). A reading whose row id, or whose lost row
    // id's length, falls outside is no cell of this leaf. Unset: any.
    void LimitRowids(std::int64_t lowest, std::int64_t highest);
    void ClearRowidLimit() { m_bRowidLimit = false; }
    // An intact cell (length, row id, record) at offset, wholly before limit.
    bool ReadIntact(const std::uint8_t* page, std::uint32_t offset, std::uint32_t limit, CellReading& out);
    // Every reading of a cell at offset whose first four bytes are lost, ending at or before limit;
    // or, away from a known freeblock header, the one reading of a cell that kept them.
    void ReadHeaderLost(const std::uint8_t* page, std::uint32_t offset, std::uint32_t limit,
                        std::vector<CellReading>& out);

    // Whether a cell found without a cell pointer (or with lost header bytes) looks like a row of the
    // table: a blob only in a column of BLOB affinity; for an unknown table, several fields and no blob.
    bool Plausible(const CellReading& reading) const;
    // Freed cells back to back in [start, end), each with its first four bytes lost: the unique ones.
    void CarveFreeRun(std::uint32_t pageNumber, const std::uint8_t* page, std::uint32_t start, std::uint32_t end,
                      CarveSource source, std::vector<CarvedRow>& rows);
    // Unallocated space [from, to): intact cells left by page rebuilds, then the freed cells that once
    // topped the cell content area (they end where it now starts).
    void CarveUnallocated(std::uint32_t pageNumber, const std::uint8_t* page, std::uint32_t from, std::uint32_t to,
                          std::vector<CarvedRow>& rows);

private:
    // The cells of a run from start on, each the one reading that reaches the end; returns where the
    // first cell no reading tells begins (end when none). freeblockAt: where a freeblock header lies.
    // firstFound: start was found by EarliestChainStart, not known to begin a cell; its cell is left
    // out when another position inside it also begins readings reaching the end (start may then lie
    // in older bytes before the real cell).
    std::uint32_t CarveRunFrom(std::uint32_t pageNumber, const std::uint8_t* page, std::uint32_t start,
                               std::uint32_t end, CarveSource source, std::uint32_t freeblockAt,
                               std::vector<CarvedRow>& rows, bool firstFound = false);
    bool OtherChainStartBefore(std::uint32_t start, std::uint32_t next) const;
    // Intact cells found by scanning [from, to): unallocated space, or where a chain of readings broke
    // (with no table, any intact cell's header vouches for it). bounded: each must be
    // followed (within a fragment's reach) by to, a freed block's header or another intact cell, so that
    // bytes inside a cell no reading tells are not taken for one.
    void CarveIntactBetween(std::uint32_t pageNumber, const std::uint8_t* page, std::uint32_t from, std::uint32_t to,
                            CarveSource source, bool bounded, std::vector<CarvedRow>& rows);
    bool CellFollows(const std::uint8_t* page, std::uint32_t at, std::uint32_t to);
    // A row of a table without row ids updated to a longer one is freed, and its new copy may take the
    // tail of the block it lies in, cutting the old copy short; a reading of the cut copy then makes
    // its key a prefix of the key of the cell right after the run (the new copy). No freed row's is.
    bool CutByItsNewCopy(const std::uint8_t* page, const CellReading& reading, std::uint32_t end);
    // Whether the bytes at at, up to end, begin a cell of 128 bytes or more that kept its first bytes
    // (length, row id, header size, a first serial type its column holds), however far it runs.
    bool CellBeginsAt(const std::uint8_t* page, std::uint32_t at, std::uint32_t end) const;
    // The earliest position in [from, to) from which readings run back to back to to; to when none.
    std::uint32_t EarliestChainStart(const std::uint8_t* page, std::uint32_t from, std::uint32_t to);
    // Whether an index cell whose record starts at recordStart with length bytes of payload ends where
    // the caller looks for readings to end (always, when it looks everywhere).
    bool EndWanted(std::uint32_t recordStart, std::uint64_t length) const;
    // Whether the bytes at offset read as a whole index cell's header: a payload length that is the
    // record's own, whatever the cell's end.
    bool HeaderReadsWhole(const std::uint8_t* page, std::uint32_t offset) const;
    // A freed cell's lost bytes are the header of the freeblock it began: whether the bytes at offset
    // read as one, and then limit cut to that block's end (the cell lies inside it).
    bool FreeblockHeaderAt(const std::uint8_t* page, std::uint32_t offset, std::uint32_t& limit) const;
    bool ReadIntactIndex(const std::uint8_t* page, std::uint32_t offset, std::uint32_t limit, CellReading& out);
    void ReadIndexHeaderLost(const std::uint8_t* page, std::uint32_t offset, std::uint32_t limit,
                             std::vector<CellReading>& out);
    // Index cells whose payload length took lengthBytes bytes: the record starts right after it, its
    // header size and the first serial types are lost up to the fifth byte of the cell.
    void ReadIndexPrefix(const std::uint8_t* page, std::uint32_t offset, std::uint32_t limit, std::uint32_t lengthBytes,
                         std::vector<CellReading>& out);
    // The local part of length bytes of payload followed by its overflow chain into m_vPayload.
    bool GatherFreeChain(const std::uint8_t* local, std::uint32_t localSize, std::uint32_t firstPage,
                         std::uint64_t length);
    // Completes a reading whose record starts at recordStart with header size headerSize and types.
    // storedLength: the payload length the cell states (0: lost); the record must be that long.
    bool FinishReading(const std::uint8_t* page, std::uint32_t recordStart, std::uint64_t headerSize,
                       const std::vector<std::uint64_t>& types, std::uint32_t limit, std::size_t payloadLengthBytes,
                       CellReading& out, std::uint64_t storedLength = 0);
    bool TypesFit(const std::vector<std::uint64_t>& types) const;
    bool RowidAllowed(const CellReading& reading) const;
    void Emit(std::uint32_t pageNumber, std::uint32_t offset, CarveSource source, CellReading& reading,
              std::vector<CarvedRow>& rows) const;

    PageSource& m_pages;
    const CarveTable* m_pTable;
    TextEncoding m_encoding;
    const ChainPages* m_pChain;
    bool m_bIndexCells = false;
    std::size_t m_nColumns = 0;
    bool m_bKeepEmptyRows = false;
    bool m_bRowidLimit = false;
    std::int64_t m_nLowestRowid = 0, m_nHighestRowid = 0;
    std::uint32_t m_nShortestRowid = 1, m_nLongestRowid = 9; // varint lengths
    std::vector<std::uint8_t> m_vPayload;
    std::vector<std::uint8_t> m_vChainPage;
    std::set<std::uint32_t> m_setChain;
    std::uint32_t m_nFreeblockAt = UINT32_MAX; // where a free run's known freeblock header lies
    // While looking for readings that chain to a run's end: the ends that do, from m_nWantedEndsFrom on.
    const std::vector<char>* m_pWantedEnds = nullptr;
    std::uint32_t m_nWantedEndsFrom = 0;
    // The positions from m_nReachesFrom on whose readings reach the end, as EarliestChainStart found them.
    std::vector<char> m_vReaches;
    std::uint32_t m_nReachesFrom = 0;
    std::vector<std::uint64_t> m_vFirstTypes; // one-byte serial types the first column ordinarily holds
};

} // namespace varnel::v3::carve
