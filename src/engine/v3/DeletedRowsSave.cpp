/*
 * Carves deleted rows once per attached database and writes them into side tables named after
 * their table plus _deleted. CarvedRowsOf builds the carver's view of each live table that owns
 * its tree and adds the dropped tables found in freed schema space. It also hands over older page
 * copies from a write-ahead log, census pages and index roots, runs the carver and caches the
 * result in m_pDeletedRows. The keep methods then read that cache: live tables' rows first,
 * dropped tables' rows next, and rows no table takes go to lost_and_found_deleted.
 */
#include "engine/v3/sqlite_ver3.h"

#include "engine/DeletedRowKeeper.h"
#include "engine/SaveSummary.h"
#include "engine/SideTableTransaction.h"
#include "engine/SideTables.h"
#include "engine/v3/BigEndian.h"
#include "engine/v3/PageCensus.h"
#include "engine/v3/WithoutRowidWalk.h"
#include "engine/v3/carve/DeletedRowCarver.h"
#include "engine/v3/carve/DroppedTables.h"
#include "engine/v3/carve/RecordCarve.h"
#include "platform/TextConvert.h"
#include "engine/EngineHost.h"
#include "reader/OverlayReader.h"

#include <algorithm>
#include <array>

namespace varnel {

// Cached carving result: tableIndex[k] is the schema index whose rows are result.tableRows[k], and
// dropped table k's rows are at tableRows[tableIndex.size() + k].
struct sqlite_ver3::DeletedRows
{
    std::vector<std::size_t> tableIndex;           // per carved live table: its index in the lists
    std::vector<v3::carve::DroppedTable> dropped;  // carved after the live ones
    v3::carve::CarveResult result;
};

namespace {

// The two magic numbers a write-ahead log file may start with, read in big-endian order.
constexpr std::uint32_t kWalMagicLittle = 0x377f0682;
constexpr std::uint32_t kWalMagicBig = 0x377f0683;
// Header text encoding values; CarvedRowsOf reads any other value as UTF-8.
constexpr std::uint32_t kHeaderUtf16le = 2, kHeaderUtf16be = 3;
constexpr char kDeletedSuffix[] = "_deleted";
constexpr char kLostAndFoundDeleted[] = "lost_and_found_deleted";

// A companion that cannot give four bytes is not taken for a log.
bool IsWriteAheadLog(Reader& companion)
{
    std::uint8_t magic[4] = {};
    if (!companion.ReadAt(0, magic, sizeof magic))
        return false;
    const std::uint32_t m = v3::ReadU32(magic);
    return m == kWalMagicLittle || m == kWalMagicBig;
}

// Copies of pages older than the ones the database shows: superseded log frames, and the main file's
// own copy of every page the log replaced (a checkpoint wrote it before the later changes).
std::vector<v3::carve::OlderPage> OlderPages(EngineHost& host, v3::PageSource& pages)
{
    std::vector<v3::carve::OlderPage> older;
    // Older copies exist only under an overlay reader whose companion is a write-ahead log with
    // the database's page size; otherwise the list stays empty.
    auto* overlay = dynamic_cast<OverlayReader*>(host.m_layout.m_pReader);
    if (!overlay || !IsWriteAheadLog(overlay->Companion()) || overlay->PageSize() != pages.PageSize())
        return older;
    // below reads the main file beneath the overlay with the same geometry, so a Current version's
    // page number yields the main file's copy that the log replaced.
    v3::PageSource below(overlay->Source(), host.m_layout.m_nHeaderOffset, pages.PageSize(), pages.PageCount(),
                            pages.UsableSize());
    std::vector<std::uint8_t> buffer;
    for (const PageVersion& version : overlay->PageVersions())
    {
        if (version.state == PageVersionState::Superseded)
        {
            // Each copy holds a full page; a version that fails to read is dropped.
            v3::carve::OlderPage copy{version.page, std::vector<std::uint8_t>(pages.PageSize())};
            if (overlay->ReadVersion(version, copy.bytes.data()))
                older.push_back(std::move(copy));
        }
        else if (version.state == PageVersionState::Current && below.IsValid())
        {
            if (const std::uint8_t* bytes = below.Page(version.page, buffer))
                older.push_back({version.page, std::vector<std::uint8_t>(bytes, bytes + pages.PageSize())});
        }
    }
    return older;
}

std::string SourceCounts(const std::vector<v3::carve::CarvedRow>& rows)
{
    // One counter per carve source, indexed by the enum value; only sources with rows appear in
    // the text, each as its name and count, joined by commas.
    std::array<std::uint64_t, v3::carve::kCarveSourceCount> counts{};
    for (const v3::carve::CarvedRow& row : rows)
        ++counts[static_cast<std::size_t>(row.source)];
    std::string text;
    for (std::size_t i = 0; i < counts.size(); ++i)
        if (counts[i] != 0)
            text += (text.empty() ? "" : ", ") +
                    std::string(v3::carve::CarveSourceName(static_cast<v3::carve::CarveSource>(i))) + " " +
                    std::to_string(counts[i]);
    return text;
}

// The four bookkeeping values every side table row starts with: page, cell offset, source name,
// then last, which the caller picks (a row id or a field count).
std::vector<RecoveredValue> Bookkeeping(const v3::carve::CarvedRow& row, RecoveredValue last)
{
    return {RecoveredValue::Integer(row.page), RecoveredValue::Integer(row.cellOffset),
            RecoveredValue::Text(v3::carve::CarveSourceName(row.source)), std::move(last)};
}

// The summary of a side table that holds carved rows of its own (a dropped table's, or the rows no table
// takes).
SavedTableSummary SideTableSummary(const DeletedRowKeeper& keeper, const std::vector<v3::carve::CarvedRow>& rows)
{
    SavedTableSummary summary;
    summary.name = keeper.SideTable();
    // A side table counts as created only when the keeper gave it a name.
    summary.created = !summary.name.empty();
    summary.deleted = keeper.KeptRows();
    summary.deletedTable = summary.name;
    summary.deletedFrom = SourceCounts(rows);
    return summary;
}

void CommitOrLog(EngineHost& host, SideTableTransaction& transaction)
{
    std::string error;
    // A failed commit is only logged; the callers still report the keeper's counts in the summary.
    if (!transaction.Commit(error))
        host.AppendLogLine(u"Error: the carved deleted rows could not be committed: " + Utf8ToUtf16(error));
}

std::string Trimmed(const std::string& text)
{
    const std::size_t first = text.find_first_not_of(' ');
    // Only spaces are trimmed, not tabs; an all-space name gives an empty string.
    return first == std::string::npos ? std::string() : text.substr(first, text.find_last_not_of(' ') - first + 1);
}

// The carver's view of a table: its stored columns' affinities and where its row id alias is.
v3::carve::CarveTable CarveTableOf(std::string name, v3::RowFit fit, const v3::TableShape& shape)
{
    v3::carve::CarveTable table;
    table.name = std::move(name);
    table.fit = std::move(fit);
    // Virtual generated columns are skipped, so affinities index stored columns only and
    // rowidColumn is the alias's stored position.
    for (const v3::FitColumn& column : shape.columns)
    {
        if (column.generated == kColumnGeneratedVirtual)
            continue;
        if (column.rowidAlias)
            table.rowidColumn = static_cast<int>(table.affinities.size());
        table.affinities.push_back(v3::AffinityOf(column.declaredType));
    }
    return table;
}

// A table without row ids: its affinities in record order and the order itself; false when the order
// does not cover its stored columns.
bool InRecordOrder(v3::carve::CarveTable& table, const std::vector<int>& order)
{
    // order lists stored column indexes in the order the records hold them; the affinities are
    // rearranged to match, and the row id column is cleared because these records carry none.
    if (order.size() != table.affinities.size())
        return false;
    std::vector<v3::Affinity> inRecord;
    for (int column : order)
        inRecord.push_back(table.affinities[static_cast<std::size_t>(column)]);
    table.affinities = std::move(inRecord);
    table.withoutRowid = true;
    table.rowidColumn = -1;
    table.recordOrder = order;
    return true;
}

// Stop ends the carving; a preview (no save under way) shows its progress over the pages carved.
v3::carve::CarveProgress CarvingProgress(EngineHost& host)
{
    // Whether progress is shown is decided once, when the callback is made, not on each call.
    const bool shown = host.CurrentOutputStage() == OutputStage::Browsing;
    // rangeSent is captured by value in a mutable lambda, so the range is sent once, before the
    // first position; returning false tells the carver to stop.
    return [&host, shown, rangeSent = false](std::uint64_t done, std::uint64_t total) mutable {
        if (host.StopRequested())
            return false;
        if (shown && total != 0)
        {
            if (!rangeSent)
                host.SendProgressRange(total);
            rangeSent = true;
            host.SendProgressPos(done);
        }
        return true;
    };
}

} // namespace

const std::vector<v3::carve::CarvedRow>* sqlite_ver3::CarvedRowsOf(std::size_t table)
{
    // With no host, no reader or a pending stop request, nothing is carved or cached.
    if (!m_host.IsAttached() || !m_host.m_layout.m_pReader || m_host.StopRequested())
        return nullptr;
    EngineHost& host = m_host;
    // The carving runs once; later calls for other tables read the cached result.
    if (!m_pDeletedRows)
    {
        m_pDeletedRows = std::make_shared<DeletedRows>();
        v3::PageSource pages(*host.m_layout.m_pReader, host.m_layout.m_nHeaderOffset, host.m_layout.m_nPageSize, host.m_layout.m_nPageCount,
                         host.m_layout.m_nUsableSize);
        // On invalid geometry the cache stays allocated but empty: tableIndex has no entries, so
        // every later call returns nullptr without carving again.
        if (!pages.IsValid())
            return nullptr;
        std::vector<v3::carve::CarveTable> tables;
        for (std::size_t i = 0; i < m_schema.tables.size() && i < m_vTableShapes.size(); ++i)
        {
            const RecoveredTable& table = m_schema.tables[i];
            const bool withoutRowid = table.withoutRowid;
            const bool notOwned = i < m_vTreeNotOwned.size() && !m_vTreeNotOwned[i].empty();
            // Tables without a root page, virtual tables and tables whose tree is not owned are
            // left out, so positions in tableIndex need not equal schema indexes.
            if (table.RootPageArgument() <= 0 || notOwned || table.IsVirtual())
                continue;
            const std::vector<int> order =
                withoutRowid ? v3::WithoutRowidColumnOrder(CreateTableTextAt(i)) : std::vector<int>();
            v3::carve::CarveTable carved = CarveTableOf(table.name, RowFitOf(i, order), m_vTableShapes[i]);
            // Without the key columns' places its records cannot be read back into columns.
            if (withoutRowid && !InRecordOrder(carved, order))
                continue;
            carved.rootPage = table.rootPage;
            tables.push_back(std::move(carved));
            m_pDeletedRows->tableIndex.push_back(i);
        }
        // The encoding already chosen overrides the header's; 2 and 3 pick UTF-16, and every other
        // value means UTF-8.
        const std::uint32_t encoding = m_nTextEncoding != 0 ? static_cast<std::uint32_t>(m_nTextEncoding)
                                                            : pages.HeaderTextEncoding();
        const v3::TextEncoding textEncoding = encoding == kHeaderUtf16le   ? v3::TextEncoding::Utf16le
                                              : encoding == kHeaderUtf16be ? v3::TextEncoding::Utf16be
                                                                           : v3::TextEncoding::Utf8;
        // A dropped table's rows go to a side table of its own, never to a live table of its name.
        std::set<std::string> liveNames;
        // Names are compared by NameKey of the unquoted, space-trimmed name, so quoting or padding
        // does not hide a live table.
        for (const RecoveredTable& table : m_schema.tables)
            liveNames.insert(NameKey(UnquotedName(Trimmed(table.name))));
        // Census page numbers are narrowed to 32 bits for the carver.
        std::vector<std::uint32_t> unreferenced, orphaned;
        if (m_pPageCensus)
        {
            for (std::uint64_t page : m_pPageCensus->PagesOf(v3::PageRole::Unreferenced))
                unreferenced.push_back(static_cast<std::uint32_t>(page));
            for (std::uint64_t page : m_pPageCensus->PagesOf(v3::PageRole::Orphaned))
                orphaned.push_back(static_cast<std::uint32_t>(page));
        }
        // Older copies are collected first, read by FindDroppedTables, and only then moved into
        // the carver.
        std::vector<v3::carve::OlderPage> older = OlderPages(host, pages);
        const v3::carve::ChainPages chain =
            v3::carve::FreeChainPages(pages, v3::carve::WalkFreelist(pages), unreferenced);
        // Dropped tables are appended after the live ones, so their rows land at
        // tableRows[tableIndex.size() + k], which is where KeepDroppedTablesRows looks.
        m_pDeletedRows->dropped = v3::carve::FindDroppedTables(pages, textEncoding, liveNames, chain, older);
        for (const v3::carve::DroppedTable& dropped : m_pDeletedRows->dropped)
        {
            tables.push_back(dropped.table);
            host.AppendLogLine(u"Dropped table " + Utf8ToUtf16(dropped.name) + u" (root page " +
                               ToU16(static_cast<unsigned long long>(dropped.table.formerRoot)) +
                               u") found in the schema's free space: its carved rows are told by its columns");
        }
        // tables is moved in, and its order fixes the order of result.tableRows.
        v3::carve::DeletedRowCarver carver(pages, std::move(tables), textEncoding);
        carver.AddOlderPages(std::move(older));
        carver.AddCensusPages(std::move(unreferenced), std::move(orphaned));
        std::vector<std::uint32_t> indexRoots;
        for (const IndexRoot& index : m_vIndexRoots)
            indexRoots.push_back(index.rootPage);
        carver.AddIndexRoots(std::move(indexRoots));
        carver.SetProgress(CarvingProgress(host));
        m_pDeletedRows->result = carver.Run();
        if (m_pDeletedRows->result.stopped)
        {
            // A stopped carving is not kept: the next preview or save carves again.
            m_pDeletedRows.reset();
            return nullptr;
        }
    }
    const std::vector<std::size_t>& index = m_pDeletedRows->tableIndex;
    // The result slot is the table's position in tableIndex; a table that was not carved, or a
    // position past the result, gives nullptr.
    const auto at = std::find(index.begin(), index.end(), table);
    if (at == index.end() || static_cast<std::size_t>(at - index.begin()) >= m_pDeletedRows->result.tableRows.size())
        return nullptr;
    return &m_pDeletedRows->result.tableRows[static_cast<std::size_t>(at - index.begin())];
}

void sqlite_ver3::KeepDeletedRows(GuardedConnection& db, const std::set<std::string>& takenNames,
                                  const std::u16string& descriptorName, std::int32_t rootPage,
                                  SavedTableSummary& summary)
{
    // Nothing is kept unless deleted-row recovery is enabled in the options.
    if (!m_host.IsAttached() || !m_host.Options().m_bRecoverDeleted)
        return;
    EngineHost& host = m_host;
    const std::optional<std::size_t> table = TableIndexOf(descriptorName, rootPage);
    const std::vector<v3::carve::CarvedRow>* carved = table ? CarvedRowsOf(*table) : nullptr;
    if (!carved || carved->empty())
        return;
    const std::vector<v3::carve::CarvedRow>& rows = *carved;
    std::vector<std::string> columns;
    // Column names come from the table already written to the output database, with virtual
    // generated columns left out, just as they are left out of the carver's affinities.
    for (const TableColumn& c : ReadTableColumns(db, summary.name))
        if (c.hidden != kHiddenVirtualGenerated)
            columns.push_back(c.name);
    SideTableTransaction transaction(db);
    // The keeper names the side table from summary.name plus _deleted while avoiding takenNames;
    // the four bookkeeping columns come before the table's own columns.
    DeletedRowKeeper keeper(db, takenNames, summary.name + kDeletedSuffix,
                            {"_src_page", "_src_cell", "_src_how", "_src_rowid"}, columns);
    for (const v3::carve::CarvedRow& row : rows)
        keeper.Keep(Bookkeeping(row, row.rowid ? RecoveredValue::Integer(*row.rowid) : RecoveredValue::Null()),
                    row.values);
    CommitOrLog(host, transaction);
    summary.deleted = keeper.KeptRows();
    summary.deletedTable = keeper.SideTable();
    summary.deletedFrom = SourceCounts(rows);
    host.AppendLogLine(ToU16(static_cast<unsigned long long>(summary.deleted)) + u" deleted Rows of table " +
                       Utf8ToUtf16(summary.name) + u" carved (" + Utf8ToUtf16(summary.deletedFrom) +
                       u") and kept in table " + Utf8ToUtf16(summary.deletedTable));
}

void sqlite_ver3::KeepDroppedTablesRows(GuardedConnection& db, const std::set<std::string>& takenNames)
{
    // Needs m_pDeletedRows to be set, which KeepUnassignedDeletedRows checks first; the dropped
    // tables' rows start right after the live tables' rows in tableRows.
    const std::size_t first = m_pDeletedRows->tableIndex.size();
    for (std::size_t k = 0; k < m_pDeletedRows->dropped.size(); ++k)
    {
        const v3::carve::DroppedTable& dropped = m_pDeletedRows->dropped[k];
        // A stop request ends the loop between tables, so the tables already committed are kept.
        if (first + k >= m_pDeletedRows->result.tableRows.size() || m_host.StopRequested())
            return;
        const auto& rows = m_pDeletedRows->result.tableRows[first + k];
        if (rows.empty())
            continue;
        SideTableTransaction transaction(db);
        DeletedRowKeeper keeper(db, takenNames, dropped.name + kDeletedSuffix,
                                {"_src_page", "_src_cell", "_src_how", "_src_rowid"}, dropped.columns);
        for (const v3::carve::CarvedRow& row : rows)
            keeper.Keep(Bookkeeping(row, row.rowid ? RecoveredValue::Integer(*row.rowid) : RecoveredValue::Null()),
                        row.values);
        CommitOrLog(m_host, transaction);
        SavedTableSummary summary = SideTableSummary(keeper, rows);
        summary.droppedName = dropped.name;
        m_host.AppendLogLine(ToU16(static_cast<unsigned long long>(summary.deleted)) +
                               u" deleted Rows of dropped table " + Utf8ToUtf16(dropped.name) + u" carved (" +
                               Utf8ToUtf16(summary.deletedFrom) + u") and kept in table " + Utf8ToUtf16(summary.name));
        m_host.m_saveResult.m_vSummary.push_back(std::move(summary));
    }
}

void sqlite_ver3::KeepUnassignedDeletedRows(GuardedConnection& db, const std::set<std::string>& takenNames)
{
    if (!m_host.IsAttached() || m_host.StopRequested())
        return;
    if (!m_pDeletedRows)
        CarvedRowsOf(m_schema.tables.size()); // no table was written: carve for the rest alone
    if (!m_pDeletedRows)
        return;
    KeepDroppedTablesRows(db, takenNames);
    const auto& rows = m_pDeletedRows->result.unassigned;
    if (rows.empty())
        return;
    // The side table is as wide as the row with the most fields: rows of 2 and 5 fields give
    // columns c0 to c4.
    std::size_t widest = 0;
    for (const v3::carve::CarvedRow& row : rows)
        widest = std::max(widest, row.values.size());
    std::vector<std::string> columns;
    for (std::size_t i = 0; i < widest; ++i)
        columns.push_back("c" + std::to_string(i));
    SideTableTransaction transaction(db);
    DeletedRowKeeper keeper(db, takenNames, kLostAndFoundDeleted, {"_src_page", "_src_cell", "_src_how", "_src_nfield"},
                            columns);
    for (const v3::carve::CarvedRow& row : rows)
        keeper.Keep(Bookkeeping(row, RecoveredValue::Integer(static_cast<std::int64_t>(row.values.size()))), row.values);
    CommitOrLog(m_host, transaction);
    SavedTableSummary summary = SideTableSummary(keeper, rows);
    m_host.AppendLogLine(ToU16(static_cast<unsigned long long>(summary.deleted)) +
                           u" deleted Rows whose table cannot be told carved (" + Utf8ToUtf16(summary.deletedFrom) +
                           u") and kept in table " + Utf8ToUtf16(summary.name));
    m_host.m_saveResult.m_vSummary.push_back(std::move(summary));
}

} // namespace varnel
