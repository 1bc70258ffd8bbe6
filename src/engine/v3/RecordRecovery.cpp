#include "engine/v3/sqlite_ver3.h"

#include "engine/BtreePageHeader.h"
#include "engine/v3/BtreeWalker.h"
#include "engine/v3/ColumnDefaults.h"
#include "engine/v3/PageSource.h"
#include "engine/v3/RecoveryMessages.h"
#include "engine/v3/StatementAnalysis.h"
#include "engine/v3/TableWalk.h"
#include "engine/v3/WithoutRowidWalk.h"
#include "platform/TextConvert.h"
#include "engine/EngineHost.h"

#include <algorithm>
#include <optional>

namespace varnel {

namespace {

constexpr std::uint32_t kHeaderTextUtf16be = sqlite3fmt::kTextUtf16be;

// Encoding of the record texts: the process's choice, with the header telling the UTF-16 byte order;
// none when neither flag is set and the header does not name big-endian UTF-16.
std::optional<v3::TextEncoding> ChooseTextEncoding(const sqlite_base& engine, std::uint32_t headerEncoding)
{
    if (engine.m_bUtf16)
        return headerEncoding == kHeaderTextUtf16be ? v3::TextEncoding::Utf16be : v3::TextEncoding::Utf16le;
    if (engine.m_bUtf8)
        return v3::TextEncoding::Utf8;
    if (headerEncoding == kHeaderTextUtf16be)
        return v3::TextEncoding::Utf16be;
    return std::nullopt;
}

std::u16string TrimmedName(const std::u16string& name)
{
    const std::size_t begin = name.find_first_not_of(u' ');
    if (begin == std::u16string::npos)
        return {};
    return name.substr(begin, name.find_last_not_of(u' ') - begin + 1);
}

} // namespace

void sqlite_ver3::SetTreeNotOwned(std::size_t table, const std::u16string& line, std::uint64_t page)
{
    if (table >= m_vTreeNotOwned.size())
        return;
    m_vTreeNotOwned[table] = line;
    if (m_vTreeNotOwnedPage.size() < m_vTreeNotOwned.size())
        m_vTreeNotOwnedPage.resize(m_vTreeNotOwned.size(), 0);
    m_vTreeNotOwnedPage[table] = page;
}

std::optional<std::size_t> sqlite_ver3::TableIndexOf(const std::u16string& tableName, std::int32_t rootPage) const
{
    // The tree names the later of two tables with the same label: search from the end.
    const std::string name = Utf16ToUtf8(tableName);
    const std::vector<RecoveredTable>& tables = m_schema.tables;
    for (std::size_t i = tables.size(); i-- > 0;)
        if (tables[i].RootPageArgument() == rootPage && tables[i].name == name)
            return i;
    return std::nullopt;
}

std::string sqlite_ver3::RecoveredCreateTableText(const std::u16string& tableName, std::int32_t rootPage) const
{
    const std::optional<std::size_t> i = TableIndexOf(tableName, rootPage);
    return i ? CreateTableTextAt(*i) : std::string();
}

std::string sqlite_ver3::CreateTableTextAt(std::size_t i) const
{
    if (i < m_schema.tables.size() && !m_schema.tables[i].statement.empty())
        return m_schema.tables[i].statement + ")";
    return {};
}

v3::RowFit sqlite_ver3::RowFitOf(std::size_t table, const std::vector<int>& recordOrder) const
{
    return table < m_vTableShapes.size() ? v3::RowFit(m_vTableShapes[table], recordOrder) : v3::RowFit();
}

std::vector<int> sqlite_ver3::RecordColumnsShown(const std::u16string& tableName, std::int32_t rootPage,
                                                 int columnCount) const
{
    const std::optional<std::size_t> i = TableIndexOf(tableName, rootPage);
    if (!i)
        return {};
    const std::vector<RecoveredColumn>& columns = m_schema.tables[*i].columns;
    const auto isVirtual = [](const RecoveredColumn& c) { return c.generated == GeneratedKind::Virtual; };
    if (static_cast<int>(columns.size()) != columnCount || std::none_of(columns.begin(), columns.end(), isVirtual))
        return {};
    std::vector<int> shown;
    int record = 0;
    for (const RecoveredColumn& column : columns)
        shown.push_back(isVirtual(column) ? -1 : record++);
    return shown;
}

void sqlite_ver3::RecoverTableRecords(std::u16string sourcePath, std::int32_t rootPage, int columnCount,
                                      const char16_t* tableName, int pkMarker)
{
    ShownRows list(*this);
    RecoverTableRows(std::move(sourcePath), rootPage, columnCount, tableName, pkMarker, list);
}

void sqlite_ver3::RecoverTableRows(std::u16string, std::int32_t rootPage, int columnCount, const char16_t* tableName,
                                   int pkMarker, IRowSink& rows)
{
    if (!m_host.IsAttached() || !m_host.m_layout.m_pReader)
        return;
    EngineHost& host = m_host;
    if (host.StopRequested())
        return;
    m_nRowCount = 0;

    v3::PageSource pages(*host.m_layout.m_pReader, host.m_layout.m_nHeaderOffset, host.m_layout.m_nPageSize, host.m_layout.m_nPageCount,
                         host.m_layout.m_nUsableSize);
    if (!pages.IsValid())
        return;
    const std::u16string name = tableName ? std::u16string(tableName) : std::u16string();
    const std::optional<std::size_t> table = TableIndexOf(name, rootPage);
    // A virtual table has no rows of its own: they live in its shadow tables.
    if (table && m_schema.tables[*table].IsVirtual())
        return;
    const bool withoutRowid = table && m_schema.tables[*table].withoutRowid;
    // The tree of its root page holds another object's rows: the table stays empty.
    const bool notOwned = table && *table < m_vTreeNotOwned.size() && !m_vTreeNotOwned[*table].empty();
    if (notOwned)
        host.ReportDamage(*table < m_vTreeNotOwnedPage.size() ? m_vTreeNotOwnedPage[*table] : 0,
                          m_vTreeNotOwned[*table]);
    std::uint64_t progressTotal = 0;
    if (m_nPreviewProgress == 0 && host.CurrentOutputStage() == OutputStage::Browsing)
    {
        progressTotal = notOwned ? 0 : static_cast<std::uint64_t>(CountTableRows(static_cast<std::uint64_t>(rootPage)));
        host.SendProgressRange(progressTotal);
        m_nPreviewProgress = 1;
    }
    // Its own tree, reached by no schema record now, may have come back as orphaned leaves.
    const bool adoptsOnly = notOwned && !withoutRowid && m_pPageCensus && !m_pPageCensus->AdoptedLeaves(*table).empty();
    if (notOwned && !adoptsOnly)
        return;
    // The scan's reading of the encoding wins over the header's field: that may be damaged, and the scan
    // then told the byte order from the schema texts themselves.
    const std::optional<v3::TextEncoding> encoding =
        ChooseTextEncoding(*this, m_nTextEncoding != 0 ? static_cast<std::uint32_t>(m_nTextEncoding) : pages.HeaderTextEncoding());
    if (!encoding)
        return;

    // A preview lists every declared column, but a record holds no virtual generated column: decode
    // the stored ones and let the list leave the others empty. (A save names the stored ones itself.)
    m_vShownRecordColumns.clear();
    if (host.CurrentOutputStage() == OutputStage::Browsing && tableName)
        m_vShownRecordColumns = RecordColumnsShown(tableName, rootPage, columnCount);
    if (!m_vShownRecordColumns.empty())
        columnCount = static_cast<int>(std::count_if(m_vShownRecordColumns.begin(), m_vShownRecordColumns.end(),
                                                     [](int r) { return r >= 0; }));

    v3::RecordLayout layout;
    layout.columnCount = columnCount;
    layout.rowidColumn = PrimaryKeyColumnOf(pkMarker);
    layout.encoding = *encoding;

    std::optional<std::vector<RecoveredValue>> defaults;
    auto provideDefaults = [&]() -> const std::vector<RecoveredValue>& {
        if (!defaults)
            defaults = EvaluateColumnDefaults(RecoveredCreateTableText(name, rootPage));
        return *defaults;
    };
    const auto root = adoptsOnly ? std::uint64_t{0} : static_cast<std::uint64_t>(static_cast<std::uint32_t>(rootPage));
    const std::vector<int> recordOrder =
        withoutRowid ? v3::WithoutRowidColumnOrder(RecoveredCreateTableText(name, rootPage)) : std::vector<int>();
    // Rows must fit the table as its statement declares it; a column count that disagrees with the
    // statement's (a statement the analysis read otherwise than the library) leaves the rows unchecked.
    v3::WalkTable target{TrimmedName(name), table ? RowFitOf(*table, recordOrder) : v3::RowFit(), {}, {}};
    if (target.fit.StoredColumns() != static_cast<std::size_t>(std::max(columnCount, 0)))
        target.fit = v3::RowFit();
    if (table && m_pPageCensus)
    {
        target.foreignPages = m_pPageCensus->ForeignPages(*table);
        target.adoptedLeaves = m_pPageCensus->AdoptedLeaves(*table);
    }
    if (withoutRowid)
    {
        v3::WithoutRowidWalk walk(*this, host, pages, layout, recordOrder, provideDefaults, std::move(target), rows);
        walk.Run(root, progressTotal);
        if (table)
            m_mapAdoptedYield[*table] = walk.AdoptedYield();
    }
    else
    {
        v3::TableWalk walk(*this, host, pages, layout, provideDefaults, std::move(target), rows);
        walk.Run(root, progressTotal);
        if (table)
            m_mapAdoptedYield[*table] = walk.AdoptedYield();
    }
    m_vShownRecordColumns.clear();
}

std::int64_t sqlite_ver3::CountTableRows(std::uint64_t page)
{
    if (!m_host.IsAttached() || !m_host.m_layout.m_pReader)
        return m_nRowCount;
    EngineHost& host = m_host;
    v3::PageSource pages(*host.m_layout.m_pReader, host.m_layout.m_nHeaderOffset, host.m_layout.m_nPageSize, host.m_layout.m_nPageCount,
                         host.m_layout.m_nUsableSize);
    if (!pages.IsValid())
        return m_nRowCount;
    // A table without row ids keeps its rows in an index tree, one in every cell, interior ones too. The
    // count is the pages' own word: it only sizes the progress bar and the save's announced total.
    class RowCounter : public v3::BtreeVisitor
    {
    public:
        explicit RowCounter(std::int64_t& count) : m_count(count) {}
        void OnLeaf(const v3::WalkedPage& page) override { m_count += page.declaredCellCount; }
        void OnInterior(const v3::WalkedPage& page) override
        {
            if (page.type == kPageInteriorIndex)
                m_count += page.declaredCellCount;
        }
        void OnDamage(v3::WalkDamage, std::uint64_t, std::uint64_t, std::uint32_t) override {}

    private:
        std::int64_t& m_count;
    } counter(m_nRowCount);
    v3::VisitedPages visited(pages.PageCount());
    v3::BtreeWalker(pages, visited, v3::BtreeKind::Either).Walk(page, counter);
    return m_nRowCount;
}

} // namespace varnel

namespace varnel {

void sqlite_ver3::NoteAdoptedRows(const std::u16string& descriptorName, std::int32_t rootPage,
                                  SavedTableSummary& summary)
{
    const std::optional<std::size_t> table = TableIndexOf(descriptorName, rootPage);
    const auto found = table ? m_mapAdoptedYield.find(*table) : m_mapAdoptedYield.end();
    if (found != m_mapAdoptedYield.end())
        summary.adopted = found->second;
}

} // namespace varnel
