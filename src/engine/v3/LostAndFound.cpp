// The save's lost-and-found table: the rows of orphaned leaves no live table takes, each kept with
// where it was found and its values as stored, in columns c0, c1, ... (an index leaf's rows have no
// row id). A record is kept only when it decodes consistently to its end.
#include "engine/v3/sqlite_ver3.h"

#include "engine/RepairedDatabase.h"
#include "engine/SideTableTransaction.h"
#include "engine/SideTables.h"
#include "engine/BtreePageHeader.h"
#include "engine/v3/BigEndian.h"
#include "engine/v3/Payload.h"
#include "engine/v3/Varint.h"
#include "engine/v3/Record.h"
#include "engine/v3/RecordPayload.h"
#include "engine/v3/Sqlite3Format.h"
#include "engine/v3/TreeSample.h"
#include "platform/TextConvert.h"
#include "engine/EngineHost.h"

#include <algorithm>
#include <functional>
#include <set>

namespace varnel {

namespace {

// This is the requested name. The keeper is also given takenNames, and the name actually logged
// and summarised is read back from keeper.SideTable().
constexpr char kLostAndFound[] = "lost_and_found";
// More fields than any table of the library can have come from damaged bytes.
constexpr std::size_t kMaxFields = 32767;

// Any other value, including 0 for an unknown encoding, decodes text as UTF-8.
v3::TextEncoding EncodingOf(int textEncoding)
{
    switch (textEncoding)
    {
    case sqlite3fmt::kTextUtf16le: return v3::TextEncoding::Utf16le;
    case sqlite3fmt::kTextUtf16be: return v3::TextEncoding::Utf16be;
    default: return v3::TextEncoding::Utf8;
    }
}

// values points into the reader's reused row and holds only during the onRecord call. hasRowid is
// false for index pages. fields is the record's serial type count.
struct LostRecord
{
    std::uint64_t page = 0;
    std::uint32_t cell = 0;
    std::int64_t rowid = 0;
    bool hasRowid = true;
    const RecoveredRow* values = nullptr;
    std::size_t fields = 0;
};

// Decodes every consistent record of the lost leaves and hands it to onRecord.
class LostLeafReader
{
public:
    LostLeafReader(v3::PageSource& pages, v3::TextEncoding encoding)
        : m_pages(pages), m_visited(pages.PageCount())
    {
        m_layout.encoding = encoding;
    }

    // m_visited is rebuilt on every call, so a second pass over the same leaves starts from the
    // same state as the first and yields the same records.
    void Read(const std::vector<std::uint64_t>& leaves, const std::function<void(const LostRecord&)>& onRecord)
    {
        m_visited = v3::VisitedPages(m_pages.PageCount());
        for (std::uint64_t page : leaves)
        {
            // Pages the source cannot return are skipped silently.
            const std::uint8_t* bytes = m_pages.Page(page, m_vPage);
            if (!bytes)
                continue;
            // The page is copied: the overflow chain may be read through the same reader.
            m_vCopy.assign(bytes, bytes + m_pages.PageSize());
            ReadPage(page, m_vCopy.data(), onRecord);
        }
    }

private:
    // Cells are parsed by hand, with the index or table rule chosen by the page's type byte. A
    // record is reported only after its payload is assembled whole and decoded to its last field.
    void ReadPage(std::uint64_t page, const std::uint8_t* bytes, const std::function<void(const LostRecord&)>& onRecord)
    {
        using namespace sqlite3fmt;
        const std::uint32_t usable = m_pages.UsableSize();
        const std::uint32_t header = v3::BtreeHeaderOffset(page);
        // Rows of a table without row ids: also in an interior page's cells, after the child pointer.
        const bool indexPage = bytes[header] == kPageLeafIndex || bytes[header] == kPageInteriorIndex;
        const bool interior = bytes[header] == kPageInteriorIndex;
        const std::uint32_t array = header + (interior ? kInteriorHeaderSize : kLeafHeaderSize);
        // The declared count is capped by how many 2-byte pointers fit between the array start and
        // usable, so a damaged count cannot drive reads past the page.
        const std::uint32_t cells = std::min<std::uint32_t>(v3::ReadU16(bytes + header + kHeaderCellCount),
                                                            (usable - array) / kCellPointerSize);
        for (std::uint32_t i = 0; i < cells; ++i)
        {
            const std::uint32_t offset = v3::ReadU16(bytes + array + i * kCellPointerSize);
            v3::TableLeafCell cell;
            // Pointers into the array or beyond usable are skipped, as are cells that fail to
            // parse or whose local part is cut.
            if (offset < array + cells * kCellPointerSize || offset >= usable ||
                !(indexPage ? ParseIndexCell(bytes, offset + (interior ? kChildPointerSize : 0), usable, cell)
                            : v3::ParseTableLeafCell(bytes, offset, usable, usable, cell)) ||
                cell.localCut)
                continue;
            // The payload must assemble without fault to exactly the declared length. Its serial
            // types must read, and their count must not exceed kMaxFields.
            const v3::AssembledPayload payload = m_assembler.Assemble(m_pages, cell, m_visited);
            if (payload.fault != v3::PayloadFault::None || payload.size != cell.payloadLength ||
                !v3::ReadSerialTypes(payload.data, payload.size, m_vTypes) || m_vTypes.size() > kMaxFields)
                continue;
            // The column count is set per record, so each record decodes against its own field
            // count, and the row starts as all nulls.
            m_layout.columnCount = static_cast<int>(m_vTypes.size());
            m_row.assign(m_vTypes.size(), RecoveredValue::Null());
            const v3::RecordResult result =
                m_decoder.Decode(payload.data, payload.size, cell.payloadLength, cell.rowid, m_layout, m_row);
            // A record that decodes fewer fields than its header names is dropped, not kept
            // partially.
            if (result.fault != v3::RecordFault::None || result.decoded != m_layout.columnCount)
                continue;
            onRecord({page, i, cell.rowid, !indexPage, &m_row, m_vTypes.size()});
        }
    }

    // An index cell's payload (after the child pointer of an interior cell): its length, the local part
    // by the index rule, then the first overflow page.
    static bool ParseIndexCell(const std::uint8_t* bytes, std::uint32_t offset, std::uint32_t usable,
                               v3::TableLeafCell& cell)
    {
        // The index cell is parsed into a TableLeafCell, which reuses the assembler's input; only
        // payloadLength, local, localSize, hasOverflow and firstOverflowPage are set here.
        const std::uint8_t* end = bytes + usable;
        if (offset >= usable)
            return false;
        const std::size_t lengthBytes = v3::ReadVarint(bytes + offset, end, cell.payloadLength);
        if (lengthBytes == 0)
            return false;
        cell.local = bytes + offset + lengthBytes;
        const std::uint32_t local = v3::LocalPayloadSize(cell.payloadLength, usable, v3::PayloadPage::Index);
        cell.hasOverflow = local < cell.payloadLength;
        // The local bytes, plus the 4-byte overflow pointer when the payload runs on, must fit
        // between cell.local and usable.
        if (local + (cell.hasOverflow ? v3::kOverflowPointerSize : 0) > static_cast<std::size_t>(end - cell.local))
            return false;
        cell.localSize = local;
        if (cell.hasOverflow)
            cell.firstOverflowPage = v3::ReadU32(cell.local + local);
        return true;
    }

    v3::PageSource& m_pages;
    v3::VisitedPages m_visited;
    v3::PayloadAssembler m_assembler;
    v3::RecordDecoder m_decoder;
    v3::RecordLayout m_layout;
    RecoveredRow m_row;
    std::vector<std::uint64_t> m_vTypes;
    // m_vPage is the PageSource's buffer for Page. m_vCopy keeps the leaf's bytes fixed while
    // overflow pages are read through the same source.
    std::vector<std::uint8_t> m_vPage;
    std::vector<std::uint8_t> m_vCopy;
};

} // namespace

// This is true only when a census exists and it found at least one lost leaf.
bool sqlite_ver3::HasRowsOutsideTables() const
{
    return m_pPageCensus && !m_pPageCensus->LostLeaves().empty();
}

// Nothing is created when the host is detached, there is no reader or census, no leaves are lost,
// the page source is invalid or the database cannot be opened. The first pass only sizes the
// columns. For example, records of 3 and 5 fields give columns c0 to c4.
void sqlite_ver3::WriteRowsOutsideTables(RepairedDatabase& db, const std::set<std::string>& takenNames)
{
    if (!m_host.IsAttached() || !m_host.m_layout.m_pReader || !m_pPageCensus || m_pPageCensus->LostLeaves().empty())
        return;
    EngineHost& host = m_host;
    v3::PageSource pages(*host.m_layout.m_pReader, host.m_layout.m_nHeaderOffset, host.m_layout.m_nPageSize, host.m_layout.m_nPageCount,
                         host.m_layout.m_nUsableSize);
    if (!pages.IsValid() || !db.EnsureOpen())
        return;
    LostLeafReader reader(pages, EncodingOf(m_nTextEncoding));
    std::size_t widest = 0;
    reader.Read(m_pPageCensus->LostLeaves(), [&](const LostRecord& r) { widest = std::max(widest, r.fields); });

    GuardedConnection& connection = db.Connection();
    std::vector<std::string> columns;
    for (std::size_t c = 0; c < widest; ++c)
        columns.push_back("c" + std::to_string(c));
    // Made even when no record decodes: the table says the orphaned pages were there.
    SideTableKeeper keeper(connection, takenNames, kLostAndFound, {"_src_page", "_src_cell", "_src_rowid", "_src_nfield"},
                           std::move(columns));
    // If the table cannot be created, the failure is logged and no summary is added.
    if (!keeper.Create())
    {
        host.AppendLogLine(u"Error: the rows of orphaned pages could not be kept: " + Utf8ToUtf16(keeper.Error()));
        return;
    }
    // Every Keep runs inside one transaction. If Commit fails, the error is logged, but the counts
    // and summary are still written.
    SideTableTransaction transaction(connection);
    std::set<std::uint64_t> pagesWithRows;
    reader.Read(m_pPageCensus->LostLeaves(), [&](const LostRecord& r) {
        // A page is marked before Keep runs, so it counts as having rows even when keeping them
        // fails.
        pagesWithRows.insert(r.page);
        keeper.Keep({RecoveredValue::Integer(static_cast<std::int64_t>(r.page)), RecoveredValue::Integer(r.cell),
                     r.hasRowid ? RecoveredValue::Integer(r.rowid) : RecoveredValue::Null(),
                     RecoveredValue::Integer(static_cast<std::int64_t>(r.fields))},
                    *r.values);
    });
    std::string error;
    if (!transaction.Commit(error))
        host.AppendLogLine(u"Error: the rows of orphaned pages could not be committed: " + Utf8ToUtf16(error));
    const std::string& name = keeper.SideTable();
    const std::uint64_t kept = keeper.KeptRows(), lost = keeper.LostRows();
    db.CountObject(true);
    host.AppendLogLine(ToU16(static_cast<unsigned long long>(kept)) + u" Rows of orphaned pages kept in table " +
                       Utf8ToUtf16(name));
    if (lost > 0)
        host.AppendLogLine(u"Error: " + ToU16(static_cast<unsigned long long>(lost)) +
                           u" Rows of orphaned pages could not be kept and are lost");
    SavedTableSummary summary;
    summary.name = name;
    summary.created = true;
    summary.inserted = kept;
    summary.lost = lost;
    // The unclaimed rows are every record handed to Keep, whether kept or lost.
    summary.unclaimed.rows = kept + lost;
    // Every lost leaf is counted. For example, with 4 lost leaves and records on 2 of them, pages
    // is 4 and pagesWithoutRows holds the other 2.
    for (std::uint64_t page : m_pPageCensus->LostLeaves())
    {
        ++summary.unclaimed.pages;
        if (!pagesWithRows.count(page))
            summary.unclaimed.pagesWithoutRows.push_back(page);
    }
    host.m_saveResult.m_vSummary.push_back(std::move(summary));
}

} // namespace varnel
