/*
 * Takes the page census of a SQLite 3 source and stores it on the engine. InputOf gathers one row
 * fit and key order per table, the tree roots (sqlite_master at page 1, then each owned table,
 * then each index) and the header's freelist and size fields. First it marks, logs and lists as
 * treeless each table whose root leads to another table's rows or names no page of the file, which
 * keeps that root out of the roots list. TakePageCensus then builds the census, places orphaned
 * leaves, logs a summary and hands the census to the engine.
 */
#include "engine/v3/EnginePageCensus.h"

#include "engine/v3/BigEndian.h"
#include "engine/v3/PageCensusBuild.h"
#include "engine/v3/Sqlite3Format.h"
#include "engine/v3/TreeSample.h"
#include "engine/v3/WithoutRowidWalk.h"
#include "engine/v3/sqlite_ver3.h"
#include "platform/TextConvert.h"
#include "engine/EngineHost.h"
#include "reader/OverlayReader.h"

namespace varnel::v3 {

namespace {

// Byte offsets of big-endian 32-bit fields of the database header as the SQLite file format places
// them: change counter, size in pages, first freelist trunk page, largest root page and
// version-valid-for number.
constexpr std::uint32_t kChangeCounterField = 24;
constexpr std::uint32_t kDatabaseSizeField = 28;
constexpr std::uint32_t kFirstTrunkField = 32;
constexpr std::uint32_t kLargestRootField = 52;
constexpr std::uint32_t kVersionValidForField = 92;

// Strips leading and trailing spaces only: "  t1 " gives "t1", and a name of spaces alone gives an
// empty string.
std::u16string Trimmed(const std::u16string& text)
{
    const std::size_t begin = text.find_first_not_of(u' ');
    if (begin == std::u16string::npos)
        return {};
    return text.substr(begin, text.find_last_not_of(u' ') - begin + 1);
}

std::u16string Num(std::uint64_t n) { return ToU16(static_cast<unsigned long long>(n)); }

// Pages with records read from a table's tree to tell whether they are its rows.
constexpr std::size_t kSampledPages = 8;

// Whether every sampled record fits table other with exactly its width.
bool FitsExactly(const TreeSample& sample, const RowFit& fit)
{
    // An unknown shape fits nothing; a sample with no records gives true, since no record
    // disproves the fit.
    if (!fit.Known())
        return false;
    for (const SampledPage& page : sample.pages)
        for (const std::vector<std::uint64_t>& types : page.records)
            if (types.size() != fit.StoredColumns() || !fit.Fits(types))
                return false;
    return true;
}

// Own: the root leads to the table's own rows, or the sample cannot tell; NoneFit: no sampled
// record fits; OnlyShorter: some fit, none at the full stored width.
enum class RootRows { Own, NoneFit, OnlyShorter };

// What a table's root page leads to. A damaged record or page of the table's own tree does not decide:
// only a tree of which no record fits, or none at the table's full width, may be another's.
RootRows RowsUnderRoot(const TreeSample& sample, const RowFit& fit)
{
    // Without a known fit, a table-kind tree and pages to read, nothing argues against the root,
    // so it is kept as the table's own.
    if (!fit.Known() || sample.kind != TreeKind::Table || sample.pages.empty())
        return RootRows::Own;
    bool anyFits = false;
    for (const SampledPage& page : sample.pages)
        for (const std::vector<std::uint64_t>& types : page.records)
        {
            if (types.size() == fit.StoredColumns() && fit.Fits(types))
                return RootRows::Own;
            anyFits = anyFits || fit.Fits(types);
        }
    return anyFits ? RootRows::OnlyShorter : RootRows::NoneFit;
}

// Tables whose root page leads to another table's rows (a root-page field damaged or swapped): no
// sampled record fits the table; or the records fit it only as shorter ones (as after ALTER TABLE ADD
// COLUMN) while they have exactly the shape of a table that is itself led elsewhere. Such a table
// reads no tree; its rows are looked for among the orphaned pages.
std::vector<bool> TablesLedElsewhere(const sqlite_ver3& engine, PageSource& pages, const std::vector<RowFit>& fits)
{
    const std::size_t count = fits.size();
    std::vector<TreeSample> samples(count);
    // Skipped tables keep Own and an empty sample, so they are never led elsewhere and never serve
    // as the other table below.
    std::vector<RootRows> rows(count, RootRows::Own);
    for (std::size_t i = 0; i < count; ++i)
    {
        const RecoveredTable& table = engine.m_schema.tables[i];
        const bool notOwned = i < engine.m_vTreeNotOwned.size() && !engine.m_vTreeNotOwned[i].empty();
        if (notOwned || table.withoutRowid || table.RootPageArgument() <= 0 || table.IsVirtual())
            continue;
        samples[i] = SampleTree(pages, table.rootPage, kSampledPages);
        rows[i] = RowsUnderRoot(samples[i], fits[i]);
    }
    std::vector<bool> led(count, false);
    // Needs every table's verdict first: with A and B of 3 and 5 columns and roots swapped, A's
    // root shows 5-wide records that fit A nowhere, so A is NoneFit and led; B's root shows 3-wide
    // records that fit B only as shorter ones, and since they fit A exactly and A is NoneFit, B is
    // led too.
    for (std::size_t i = 0; i < count; ++i)
    {
        led[i] = rows[i] == RootRows::NoneFit;
        for (std::size_t other = 0; other < count && rows[i] == RootRows::OnlyShorter && !led[i]; ++other)
            led[i] = other != i && rows[other] == RootRows::NoneFit && FitsExactly(samples[i], fits[other]);
    }
    return led;
}

CensusInput InputOf(sqlite_ver3& engine, EngineHost& host, PageSource& pages)
{
    CensusInput input;
    input.tableCount = engine.m_schema.tables.size();
    // sqlite_master's tree starts at page 1 and is no schema table, hence index -1.
    input.roots.push_back({u"sqlite_master", -1, 1, false});
    for (std::size_t i = 0; i < input.tableCount; ++i)
    {
        const bool withoutRowid = engine.m_schema.tables[i].withoutRowid;
        const bool notOwned = i < engine.m_vTreeNotOwned.size() && !engine.m_vTreeNotOwned[i].empty();
        // WITHOUT ROWID tables take their fit and key order from their CREATE TABLE text; rowid
        // tables take the plain record key order.
        input.fits.push_back(withoutRowid ? engine.RowFitOf(i, WithoutRowidColumnOrder(engine.CreateTableTextAt(i)))
                                          : engine.RowFitOf(i));
        input.keyOrders.push_back(withoutRowid ? WithoutRowidKeyOrder(engine.CreateTableTextAt(i)) : RecordKeyOrder());
        if (notOwned && !withoutRowid)
            input.treeless.push_back(i);
    }
    // Run only after every fit exists, since a table is also judged against the other tables'
    // fits.
    const std::vector<bool> ledElsewhere = TablesLedElsewhere(engine, pages, input.fits);
    for (std::size_t i = 0; i < input.tableCount; ++i)
    {
        const RecoveredTable& table = engine.m_schema.tables[i];
        const std::u16string name = Trimmed(Utf8ToUtf16(table.name));
        const std::int32_t rootPage = table.RootPageArgument();
        const bool withoutRowid = table.withoutRowid;
        bool notOwned = i < engine.m_vTreeNotOwned.size() && !engine.m_vTreeNotOwned[i].empty();
        if (!notOwned && i < ledElsewhere.size() && ledElsewhere[i] && i < engine.m_vTreeNotOwned.size())
        {
            const std::u16string line = u"Table " + name + u" gets no rows from page " +
                                        Num(static_cast<std::uint64_t>(rootPage)) +
                                        u": its rows are another table's; its own are looked for among orphaned pages";
            host.AppendLogLine(line);
            // Marking the table not owned keeps the checks below from marking it again and keeps
            // its root out of the roots list.
            engine.SetTreeNotOwned(i, line, static_cast<std::uint64_t>(rootPage));
            input.treeless.push_back(i);
            notOwned = true;
        }
        // A damaged schema record may name no page of the file: the table's tree is among the orphans.
        const bool rootOutside = rootPage < 1 || static_cast<std::uint64_t>(rootPage) > pages.PageCount();
        // A root of 0, or of 900 in a file of 800 pages, marks a rowid table not already handled,
        // passing page 0 since it names no page.
        if (!notOwned && rootOutside && !withoutRowid && !table.IsVirtual() && i < engine.m_vTreeNotOwned.size())
        {
            const std::u16string line = u"Table " + name +
                                        u" names no page of the file as its root: its rows are looked for among orphaned pages";
            host.AppendLogLine(line);
            engine.SetTreeNotOwned(i, line, 0);
            input.treeless.push_back(i);
            notOwned = true;
        }
        // Only non-virtual tables that still own their tree and have a positive root are listed,
        // under their trimmed name and schema index.
        if (rootPage > 0 && !table.IsVirtual() && !notOwned)
            input.roots.push_back({name, static_cast<std::int32_t>(i), static_cast<std::uint32_t>(rootPage), withoutRowid});
    }
    // Index trees follow with no table index; their last flag is set as for WITHOUT ROWID tables,
    // whose trees are also index trees.
    for (const sqlite_ver3::IndexRoot& index : engine.m_vIndexRoots)
        input.roots.push_back({index.name, -1, index.rootPage, true});

    input.encoding = engine.m_nTextEncoding == sqlite3fmt::kTextUtf16le   ? TextEncoding::Utf16le
                     : engine.m_nTextEncoding == sqlite3fmt::kTextUtf16be ? TextEncoding::Utf16be
                                                                          : TextEncoding::Utf8;
    // The buffer ends just past the last field read; with no reader or a failed read, the header
    // fields keep CensusInput's defaults.
    std::uint8_t header[kVersionValidForField + 4] = {};
    if (host.m_layout.m_pReader && host.m_layout.m_pReader->ReadAt(host.m_layout.m_nHeaderOffset, header, sizeof header))
    {
        input.firstFreelistTrunk = ReadU32(header + kFirstTrunkField);
        // A nonzero largest-root field means the file keeps pointer-map pages.
        input.pointerMaps = ReadU32(header + kLargestRootField) != 0;
        // The header's size holds only while the library that wrote it kept it in step.
        if (ReadU32(header + kChangeCounterField) == ReadU32(header + kVersionValidForField))
            input.headerPages = ReadU32(header + kDatabaseSizeField);
    }
    // Only an overlay reader can say which pages it holds; for any other reader fromLog stays
    // unset.
    if (const auto* overlay = dynamic_cast<const OverlayReader*>(host.m_layout.m_pReader))
        input.fromLog = [overlay](std::uint64_t page) { return overlay->Holds(page); };
    return input;
}

void LogSummary(const sqlite_ver3& engine, EngineHost& host, const PageCensus& census)
{
    // One line with the total, then the count of each role that has pages, in role order.
    std::u16string line = u"Page census: " + Num(census.PageCount()) + u" pages";
    for (std::size_t r = 0; r < kPageRoleCount; ++r)
        if (census.Count(static_cast<PageRole>(r)) > 0)
            line += u", " + Num(census.Count(static_cast<PageRole>(r))) + u" " +
                    Utf8ToUtf16(PageRoleName(static_cast<PageRole>(r)));
    host.AppendLogLine(line);
    for (PageRole role : {PageRole::Orphaned, PageRole::Zeroed, PageRole::Unreadable})
        if (census.Count(role) > 0)
            host.AppendLogLine(u"Pages " + Utf8ToUtf16(PageRoleName(role)) + u": " +
                               Utf8ToUtf16(CompressedRanges(census.PagesOf(role))));
    for (std::size_t t = 0; t < census.m_vAdoptedLeaves.size(); ++t)
        if (!census.m_vAdoptedLeaves[t].empty() && t < engine.m_schema.tables.size())
            host.AppendLogLine(u"Orphaned pages " + Utf8ToUtf16(CompressedRanges(census.m_vAdoptedLeaves[t])) +
                               u" fill key ranges the tree of table " +
                               Trimmed(Utf8ToUtf16(engine.m_schema.tables[t].name)) +
                               u" lost: their rows are read with it");
    if (!census.LostLeaves().empty())
        host.AppendLogLine(u"Orphaned pages " + Utf8ToUtf16(CompressedRanges(census.LostLeaves())) +
                           u" belong to no live table: their rows are saved in the lost-and-found table");
}

} // namespace

// Order matters: InputOf may mark tables not owned on the engine, leaves are placed only in a
// built census, and the engine gets the census last, replacing any earlier one.
void TakePageCensus(sqlite_ver3& engine, EngineHost& host, PageSource& pages)
{
    const CensusInput input = InputOf(engine, host, pages);
    auto census = std::make_unique<PageCensus>(BuildPageCensus(pages, input));
    PlaceOrphanedLeaves(pages, input, *census);
    PlaceOrphanedIndexLeaves(pages, input, *census);
    LogSummary(engine, host, *census);
    engine.m_pPageCensus = std::move(census);
}

const PageCensus* PageCensusOf(const sqlite_base* engine)
{
    // Null for engines that are not SQLite 3, and for a SQLite 3 engine before its census is
    // taken.
    const auto* sqlite3Engine = dynamic_cast<const sqlite_ver3*>(engine);
    return sqlite3Engine ? sqlite3Engine->m_pPageCensus.get() : nullptr;
}

} // namespace varnel::v3
