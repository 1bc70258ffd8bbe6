#include "engine/v3/EnginePageCensus.h"

#include "engine/v3/BigEndian.h"
#include "engine/v3/PageCensusBuild.h"
#include "engine/v3/WithoutRowidWalk.h"
#include "engine/v3/sqlite_ver3.h"
#include "platform/TextConvert.h"
#include "process/CMainFrame.h"
#include "process/TableDescriptor.h"
#include "reader/OverlayReader.h"

namespace varnel::v3 {

namespace {

constexpr std::uint32_t kChangeCounterField = 24;
constexpr std::uint32_t kDatabaseSizeField = 28;
constexpr std::uint32_t kFirstTrunkField = 32;
constexpr std::uint32_t kLargestRootField = 52;
constexpr std::uint32_t kVersionValidForField = 92;

std::u16string Trimmed(const std::u16string& text)
{
    const std::size_t begin = text.find_first_not_of(u' ');
    if (begin == std::u16string::npos)
        return {};
    return text.substr(begin, text.find_last_not_of(u' ') - begin + 1);
}

CensusInput InputOf(const sqlite_ver3& engine, CMainFrame& host)
{
    CensusInput input;
    input.tableCount = engine.m_vTableDescriptors.size();
    input.roots.push_back({u"sqlite_master", -1, 1, false});
    for (std::size_t i = 0; i < input.tableCount; ++i)
    {
        const TableDescriptor d = ParseTableDescriptor(engine.m_vTableDescriptors[i]);
        const bool withoutRowid = i < engine.m_vTableWithoutRowid.size() && engine.m_vTableWithoutRowid[i];
        const bool notOwned = i < engine.m_vTreeNotOwned.size() && !engine.m_vTreeNotOwned[i].empty();
        input.fits.push_back(withoutRowid ? engine.RowFitOf(i, WithoutRowidColumnOrder(engine.CreateTableTextAt(i)))
                                          : engine.RowFitOf(i));
        if (notOwned && !withoutRowid)
            input.treeless.push_back(i);
        if (d.rootPage > 0 && !engine.IsVirtualTable(i) && !notOwned)
            input.roots.push_back({Trimmed(d.name), static_cast<std::int32_t>(i),
                                   static_cast<std::uint32_t>(d.rootPage), withoutRowid});
    }
    for (const sqlite_ver3::IndexRoot& index : engine.m_vIndexRoots)
        input.roots.push_back({index.name, -1, index.rootPage, true});

    std::uint8_t header[kVersionValidForField + 4] = {};
    if (host.m_pReader && host.m_pReader->ReadAt(host.m_nHeaderOffset, header, sizeof header))
    {
        input.firstFreelistTrunk = ReadU32(header + kFirstTrunkField);
        input.pointerMaps = ReadU32(header + kLargestRootField) != 0;
        // The header's size holds only while the library that wrote it kept it in step.
        if (ReadU32(header + kChangeCounterField) == ReadU32(header + kVersionValidForField))
            input.headerPages = ReadU32(header + kDatabaseSizeField);
    }
    if (const auto* overlay = dynamic_cast<const OverlayReader*>(host.m_pReader.get()))
        input.fromLog = [overlay](std::uint64_t page) { return overlay->Holds(page); };
    return input;
}

std::u16string Num(std::uint64_t n) { return ToU16(static_cast<unsigned long long>(n)); }

void LogSummary(const sqlite_ver3& engine, CMainFrame& host, const PageCensus& census)
{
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
        if (!census.m_vAdoptedLeaves[t].empty() && t < engine.m_vTableDescriptors.size())
            host.AppendLogLine(u"Orphaned pages " + Utf8ToUtf16(CompressedRanges(census.m_vAdoptedLeaves[t])) +
                               u" fill key ranges the tree of table " +
                               Trimmed(ParseTableDescriptor(engine.m_vTableDescriptors[t]).name) +
                               u" lost: their rows are read with it");
    if (!census.LostLeaves().empty())
        host.AppendLogLine(u"Orphaned pages " + Utf8ToUtf16(CompressedRanges(census.LostLeaves())) +
                           u" belong to no live table: their rows are saved in the lost-and-found table");
}

} // namespace

void TakePageCensus(sqlite_ver3& engine, CMainFrame& host, PageSource& pages)
{
    const CensusInput input = InputOf(engine, host);
    auto census = std::make_unique<PageCensus>(BuildPageCensus(pages, input));
    PlaceOrphanedLeaves(pages, input, *census);
    LogSummary(engine, host, *census);
    engine.m_pPageCensus = std::move(census);
}

const PageCensus* PageCensusOf(const CMainFrame& host)
{
    const auto* engine = dynamic_cast<const sqlite_ver3*>(host.m_pEngine.get());
    return engine ? engine->m_pPageCensus.get() : nullptr;
}

} // namespace varnel::v3
