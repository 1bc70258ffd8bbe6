// ScanFile of the SQLite 3 engine: header and page geometry, the page-header pass, the schema walk
// with its statement analysis into the lists (the process fills the objects tree from them). Damage is
// reported (a box once per text, then log lines) and skipped; only a file without a usable header or
// page size ends the scan early.
#include "engine/v3/BtreePage.h"
#include "engine/v3/BtreeWalker.h"
#include "engine/v3/CarvedLayout.h"
#include "engine/v3/DatabaseHeader.h"
#include "engine/v3/EnginePageCensus.h"
#include "engine/v3/LayoutInference.h"
#include "engine/v3/PageSource.h"
#include "engine/v3/SchemaLists.h"
#include "engine/v3/SchemaRecordCheck.h"
#include "engine/v3/SchemaText.h"
#include "engine/v3/StraySchemaLeaves.h"
#include "engine/v3/TreeOwnership.h"
#include "engine/v3/sqlite_ver3.h"
#include "platform/TextConvert.h"

#include <algorithm>
#include <optional>
#include <set>

namespace varnel {

using namespace sqlite3fmt;

namespace {

constexpr char16_t kPageSizeInvalid[] = u"The Database page_size is invalid";
constexpr char16_t kPageSizeCaption[] = u"File_Page_Size_Error";
constexpr char16_t kContentNotProper[] = u"The Database content is not in its appropriate form";
constexpr char16_t kCorruptedCaption[] = u"File_Corrupted";
constexpr char16_t kWrongFile[] = u"you choose the wrong file please choose again";
constexpr char16_t kNotSupportedCaption[] = u"File_Format_Not_Supported";
constexpr char16_t kPageTypeError[] = u"Error in page size or in file";
constexpr char16_t kErrorInReading[] = u"Error in reading";
constexpr char16_t kNoKeyword[] = u"Endian descriptor is corrupted or file is corrupted";
constexpr char16_t kFileCorrupted[] = u"File is corrupted";

constexpr std::uint64_t kPagesPerProgressStep = 1000;
constexpr std::uint64_t kHeaderPassBlockBytes = 1 << 20;
// Schema leaf pages searched for the schema's texts when the header's text encoding is damaged.
constexpr std::size_t kPagesForEncodingGuess = 32;
// Pages with an unknown type byte get a log line each up to this count, then one summary line.
constexpr std::uint64_t kMaxPageTypeLines = 100;
// Root pages of tables and indexes come after the schema's own page 1.
constexpr std::uint32_t kFirstObjectRootPage = 2;

std::u16string Num(std::uint64_t n) { return ToU16(static_cast<unsigned long long>(n)); }

std::u16string EncodingName(int encoding)
{
    switch (encoding)
    {
    case kTextUtf16le: return u"UTF-16le";
    case kTextUtf16be: return u"UTF-16be";
    default: return u"UTF-8";
    }
}

std::u16string PayloadProblem(PayloadStatus status)
{
    switch (status)
    {
    case PayloadStatus::OffsetOutsidePage: return u"the cell lies outside its page";
    case PayloadStatus::HeaderDamaged: return u"the cell header is damaged";
    case PayloadStatus::LocalPartOutsidePage: return u"the cell runs past its page";
    case PayloadStatus::TooLong: return u"the text is longer than the file";
    case PayloadStatus::BadOverflowPage: return u"an overflow page lies outside the file";
    case PayloadStatus::OverflowLoop: return u"the overflow chain loops";
    case PayloadStatus::ChainEndsEarly: return u"the overflow chain ends early";
    case PayloadStatus::ReadFailed: return u"the text runs past the end of the file";
    case PayloadStatus::Complete: break;
    }
    return u"the row holds no text";
}

// The bytes of the schema's first leaf pages (page 1 alone while the schema fits on it; its leaves
// stand anywhere in the file once it has grown past it). Damage on the way is left to the real walk.
class SchemaLeafCollector : public v3::BtreeVisitor
{
public:
    void OnLeaf(const v3::WalkedPage& page) override
    {
        m_vBytes.insert(m_vBytes.end(), page.bytes, page.bytes + page.pageSize);
        ++m_nPages;
    }
    void OnDamage(v3::WalkDamage, std::uint64_t, std::uint64_t, std::uint32_t) override {}
    bool StopRequested() override { return m_nPages >= kPagesForEncodingGuess; }

    std::vector<std::uint8_t> m_vBytes;

private:
    std::size_t m_nPages = 0;
};

std::vector<std::uint8_t> SchemaLeafBytes(v3::PageSource& pages)
{
    SchemaLeafCollector collector;
    v3::VisitedPages visited(pages.PageCount());
    v3::BtreeWalker(pages, visited, v3::BtreeKind::Table).Walk(kSchemaRootPage, collector);
    return std::move(collector.m_vBytes);
}

class Sqlite3Scan : public v3::BtreeVisitor
{
public:
    Sqlite3Scan(sqlite_ver3& engine, EngineHost& host, Reader& reader)
        : m_engine(engine), m_host(host), m_reader(reader)
    {
    }

    void Run()
    {
        m_engine.m_nPreviewProgress = 0;
        m_host.Counters().m_nProgressDone = 0;
        if (!OpenDatabase())
            return;
        ReadPageHeaders();
        if (!m_bUtf16)
            m_host.AppendLogLine(u"Searching File DDL ");
        v3::VisitedPages visited(m_pPages->PageCount());
        v3::BtreeWalker(*m_pPages, visited, v3::BtreeKind::Table).Walk(kSchemaRootPage, *this);
        if (m_bSchemaDamaged || m_nSchemaRows == 0)
            ReadStraySchemaLeaves();
        v3::PageSource pages(*m_host.m_layout.m_pReader, m_host.m_layout.m_nHeaderOffset, m_host.m_layout.m_nPageSize, m_host.m_layout.m_nPageCount,
                                m_host.m_layout.m_nUsableSize);
        if (pages.IsValid())
        {
            v3::DecideTreeOwners(m_engine, m_host, pages);
            v3::TakePageCensus(m_engine, m_host, pages);
        }
        m_engine.m_bObjectsListed = true;
    }

    // ---- schema walk ----
    void OnLeaf(const v3::WalkedPage& leaf) override
    {
        const std::uint64_t page = leaf.number;
        m_setSchemaLeaves.insert(page);
        m_host.SendProgressRange(leaf.cellCount);
        for (std::uint32_t k = 0; k < leaf.cellCount; ++k)
        {
            if (m_bUtf16)
            {
                SchemaText<std::u16string> row;
                if (ReadSchemaTextW(*m_pPages, page, leaf.bytes, leaf.CellOffset(k), m_bBigEndian, row))
                {
                    m_engine.m_schema.recordTexts.push_back(Utf16ToUtf8(row.text));
                    HandleRow<char16_t>(row, page, k);
                }
                else
                    ReportNoText(row.status, page, k);
            }
            else
            {
                SchemaText<std::string> row;
                if (ReadSchemaText(*m_pPages, page, leaf.bytes, leaf.CellOffset(k), row))
                {
                    m_engine.m_schema.recordTexts.push_back(row.text);
                    HandleRow<char>(row, page, k);
                }
                else
                    ReportNoText(row.status, page, k);
            }
            m_host.SendProgressPos(k + 1);
        }
    }

    void OnDamage(v3::WalkDamage damage, std::uint64_t page, std::uint64_t parent, std::uint32_t) override
    {
        using v3::WalkDamage;
        m_bSchemaDamaged = true;
        const std::u16string at = u" (schema page " + Num(parent ? parent : page);
        switch (damage)
        {
        case WalkDamage::InvalidRightChild:
            return Report(kWrongFile, kNotSupportedCaption, MsgIcon::None,
                          at + u": right-most child page " + Num(page) + u" lies outside the file)");
        case WalkDamage::InvalidChildPage:
            return Corrupt(at + u": child page " + Num(page) + u" lies outside the file)");
        case WalkDamage::PageVisitedTwice:
            return Corrupt(at + u": page " + Num(page) + u" is reached a second time and skipped)");
        case WalkDamage::UnexpectedPageType:
            return Corrupt(u" (schema page " + Num(page) + u" is not a table B-tree page and is skipped)");
        case WalkDamage::TooDeep:
            return Corrupt(at + u": the schema tree is too deep, page " + Num(page) + u" is skipped)");
        case WalkDamage::PageUnreadable:
            return Corrupt(u" (schema page " + Num(page) + u" cannot be read)");
        case WalkDamage::CellPointersCut:
            return Corrupt(u" (schema page " + Num(page) + u": its cell count runs past the page)");
        case WalkDamage::CellOutsidePage:
            return Corrupt(u" (schema page " + Num(page) + u": a child pointer lies outside the page)");
        }
    }

private:
    // Steps before the pages: geometry, header, text encoding. False ends the scan.
    bool OpenDatabase()
    {
        std::uint64_t tail = 0;
        const std::uint64_t base = m_host.m_layout.m_nHeaderOffset;
        const std::uint64_t fileSize = m_reader.FileSize();
        if (MakePageGeometry(base, m_host.m_layout.m_nPageSize, fileSize, m_geometry, tail) != GeometryResult::Ok)
        {
            Report(kPageSizeInvalid, kPageSizeCaption, MsgIcon::None,
                   u" (page size " + Num(m_host.m_layout.m_nPageSize) + u", " + Num(fileSize) + u" bytes from offset " +
                       Num(base) + u")");
            return false;
        }
        DatabaseHeaderFields header;
        if (!ReadDatabaseHeader(m_reader, base, header) || (!header.magicMatches && !ReadWithoutHeader(base)))
        {
            Report(kContentNotProper, kCorruptedCaption, MsgIcon::None, u" (no database header at offset " + Num(base) + u")");
            return false;
        }
        if (!header.magicMatches)
        {
            header.textEncoding = 0;
            header.reservedBytes = static_cast<std::uint8_t>(
                v3::InferReservedBytes(*m_host.m_layout.m_pReader, base, m_geometry.pageSize));
            LogInferredLayout(base, header.reservedBytes);
        }
        else
            LogPageSizeMismatch(base);
        if (!ApplyReservedBytes(m_geometry, header.reservedBytes))
            m_host.AppendLogLine(u"The reserved bytes per page in the database header (" + Num(header.reservedBytes) +
                                 u") are not possible and are ignored");
        const int forced = m_host.Options().m_nForcedEncoding;
        int encoding = forced != 0 ? forced : ChooseTextEncoding(header.textEncoding, m_engine.m_bUtf8, m_engine.m_bUtf16);
        if (encoding == 0)
        {
            v3::PageSource pages(m_reader, m_geometry);
            std::vector<std::uint8_t> schemaPages = SchemaLeafBytes(pages);
            if (schemaPages.empty()) // page 1 destroyed: the schema's other leaves may still stand anywhere
                schemaPages = v3::FirstTableLeafBytes(pages, kPagesForEncodingGuess);
            encoding = GuessTextEncoding(schemaPages.data(), schemaPages.size());
            m_host.AppendLogLine(u"The text encoding " + Num(header.textEncoding) +
                                 u" in the database header is unknown: the texts are read as " + EncodingName(encoding));
        }
        if (tail != 0)
            m_host.AppendLogLine(u"The file ends " + Num(tail) + u" bytes into page " + Num(m_geometry.pageCount + 1) +
                                 u": that partial page is not read, the " + Num(m_geometry.pageCount) +
                                 u" whole pages are");

        m_bUtf16 = encoding != kTextUtf8;
        m_engine.m_schema.textsFromUtf16 = m_bUtf16;
        m_bBigEndian = encoding == kTextUtf16be;
        m_engine.m_nTextEncoding = encoding;
        m_engine.m_pageGeometry = m_geometry;
        m_pPages.emplace(m_reader, m_geometry);
        m_host.m_layout.m_nTextEncoding = encoding;
        m_host.m_layout.m_nUsableSize = m_geometry.usableSize;
        // Later operations (preview, save) pick the text path from these flags: a file whose encoding
        // came from its header alone (UTF-16be, a damaged value) must find them set (the process takes
        // them over when its own are unset).
        if (!m_engine.m_bUtf8 && !m_engine.m_bUtf16)
            (m_bUtf16 ? m_engine.m_bUtf16 : m_engine.m_bUtf8) = true;
        return true;
    }

    // A file whose header is gone is read when its pages are SQLite 3 pages at the size detected.
    bool ReadWithoutHeader(std::uint64_t base)
    {
        constexpr std::uint64_t kBytesChecked = 2u << 20;
        return v3::CountBtreePages(*m_host.m_layout.m_pReader, base, m_geometry.pageSize, kBytesChecked) != 0;
    }

    // What a file without its header was read as: each value inferred from the pages.
    void LogInferredLayout(std::uint64_t base, std::uint32_t reserved)
    {
        m_host.AppendLogLine(u"The database header is missing: the pages read as " + Num(m_geometry.pageSize) +
                             u"-byte SQLite 3 pages; the text encoding is told from the schema texts");
        m_host.AppendLogLine(u"Inferred: page 1 starts at byte " + Num(base) +
                             (base > 0 ? u" (the bytes before it are not the database's)" : u""));
        m_host.AppendLogLine(u"Inferred: " + Num(reserved) + u" reserved bytes at the end of every page");
    }

    // The header's page size field changed: the pages were read at the size they have.
    void LogPageSizeMismatch(std::uint64_t base)
    {
        std::uint8_t field[2] = {};
        if (!m_reader.ReadAt(base + kPageSizeField, field, sizeof field))
            return;
        std::uint32_t stored = v3::ReadU16(field);
        if (stored == 1)
            stored = kMaxPageSize;
        if (stored != m_geometry.pageSize)
            m_host.AppendLogLine(u"The page size in the database header (" + Num(stored) +
                                 u") does not match the pages: they are read as " + Num(m_geometry.pageSize) +
                                 u"-byte pages");
    }

    // One entry in m_vBtreeHeaders per whole page; a page with an unknown type byte gets an empty entry.
    void ReadPageHeaders()
    {
        const std::uint64_t pages = m_geometry.pageCount;
        if (m_bUtf16)
            m_host.AppendLogLine(u"Reading File page header ");
        else
        {
            m_host.SendProgressRange(pages / kPagesPerProgressStep);
            m_host.AppendLogLine(u"File page_header is reading");
        }
        std::vector<BtreePageHeader>& headers = m_engine.m_vBtreeHeaders;
        headers.clear();
        headers.reserve(static_cast<std::size_t>(pages));
        std::uint64_t unknown = 0;
        std::vector<std::uint8_t> buffer;
        // Pages are read in blocks of about a megabyte: one read per block, not one touch per page.
        const std::uint64_t pageSize = m_pPages->PageSize();
        const std::uint64_t pagesPerBlock = std::max<std::uint64_t>(1, kHeaderPassBlockBytes / pageSize);
        const std::uint8_t* block = nullptr;
        std::uint64_t blockFirst = 0;
        for (std::uint64_t i = 0; i < pages; ++i)
        {
            const std::uint64_t page = i + 1;
            if (i % pagesPerBlock == 0)
            {
                blockFirst = page;
                block = m_pPages->PagesForPass(page, std::min(pagesPerBlock, pages - i), buffer);
            }
            BtreePageHeader header;
            if (block)
                header = v3::ParseBtreePageHeader(block + (page - blockFirst) * pageSize + v3::BtreeHeaderOffset(page));
            else if (!v3::ReadBtreePageHeader(*m_pPages, page, buffer, header))
                header = {};
            if (!v3::IsKnownPageType(header.type))
            {
                if (++unknown <= kMaxPageTypeLines)
                    Report(kPageTypeError, kAppTitle, MsgIcon::Information,
                           u" (page " + Num(page) + u": unknown page type " + Num(header.type) + u", page skipped)");
                header = {};
            }
            headers.push_back(header);
            if (!m_bUtf16 && i % kPagesPerProgressStep == 0)
                m_host.SendProgressPos(i / kPagesPerProgressStep + 1);
        }
        if (unknown > kMaxPageTypeLines)
            m_host.AppendLogLine(Num(unknown) + u" pages with an unknown page type were skipped in all");
    }

    template <class C>
    void HandleRow(const SchemaText<std::basic_string<C>>& row, std::uint64_t page, std::size_t cell)
    {
        const std::basic_string_view<C> view(row.text);
        const std::uint32_t rootPage = row.rootPage;
        ++m_nSchemaRows;
        // A stray leaf may be an older copy of a leaf the walk reached: an object named twice counts once.
        const std::u16string object = FieldText(row.typeField) + u'\n' + FieldText(row.nameField);
        if (!m_setObjectsSeen.insert(object).second && m_bReadingStrayLeaves)
            return;
        NoteIndexRoot(row);
        const StatementMatch match = FindStatement(view);
        const std::u16string where = u" (schema page " + Num(page) + u", cell " + Num(cell) + u")";
        if (match.kind == StatementKind::None)
            return Report(kNoKeyword, kAppTitle, MsgIcon::Information, where);
        ++m_engine.m_nDdlCount;

        switch (match.kind)
        {
        case StatementKind::Table:
        {
            const TableAnalysis<C> table = AnalyseTable(view, match.keywordPos);
            if (table.result == AnalysisResult::Done)
                AppendTable(m_engine, m_host, table, rootPage,
                            row.form == SchemaTextForm::Column &&
                                v3::TableRecordIntact(row.recordClean, FieldText(row.typeField),
                                                      FieldText(row.nameField), FieldText(row.tableField),
                                                      WidenStatementText(std::basic_string_view<C>(table.namePart))));
            else if (table.result == AnalysisResult::RunsPastText)
                Report(kFileCorrupted, kAppTitle, MsgIcon::Information, where);
            break;
        }
        case StatementKind::Index:
        case StatementKind::UniqueIndex:
        {
            const IndexAnalysis<C> index = AnalyseIndex(view, match.keywordPos, match.keywordLength);
            if (index.result == AnalysisResult::Done)
                AppendIndex(m_engine, m_host, index, match.kind == StatementKind::UniqueIndex);
            else if (index.result == AnalysisResult::RunsPastText)
                Report(kFileCorrupted, kAppTitle, MsgIcon::Information, where);
            break;
        }
        case StatementKind::View:
            if (ViewHasAs(view, match.keywordPos, match.keywordLength))
                AppendView(m_engine, std::basic_string<C>(view.substr(match.keywordPos)));
            else
                Report(kFileCorrupted, kAppTitle, MsgIcon::Information, where);
            break;
        case StatementKind::Trigger:
            AppendTrigger(m_engine, std::basic_string<C>(view.substr(match.keywordPos)));
            break;
        case StatementKind::VirtualTable:
        {
            const VirtualTableAnalysis<C> table = AnalyseVirtualTable(view, match.keywordPos, match.keywordLength);
            if (table.result == AnalysisResult::Done)
                AppendVirtualTable(m_engine, m_host, table);
            else
                Report(kFileCorrupted, kAppTitle, MsgIcon::Information, where);
            break;
        }
        case StatementKind::Skipped:
        case StatementKind::None:
            break;
        }
    }

    // A text field of a schema record as UTF-16.
    std::u16string FieldText(const std::string& bytes) const
    {
        return m_bUtf16 ? DecodeUtf16Units(bytes, m_bBigEndian) : Utf8ToUtf16(bytes);
    }

    // An index's root page: no table's rows live there (whatever its statement, even none).
    template <class S> void NoteIndexRoot(const SchemaText<S>& row)
    {
        if (row.rootField >= kFirstObjectRootPage && FieldText(row.typeField) == u"index")
            m_engine.m_vIndexRoots.push_back({FieldText(row.nameField), row.rootField, row.recordClean});
    }

    void ReportNoText(PayloadStatus status, std::uint64_t page, std::size_t cell)
    {
        Report(kErrorInReading, kAppTitle, MsgIcon::Information,
               u" (schema page " + Num(page) + u", cell " + Num(cell) + u": " + PayloadProblem(status) + u")");
    }

    // The schema tree is damaged (or gave nothing): its leaves that no longer hang from it are read too.
    void ReadStraySchemaLeaves()
    {
        const std::vector<std::uint64_t> stray = v3::FindStraySchemaLeaves(
            *m_pPages, m_engine.m_vBtreeHeaders, m_setSchemaLeaves, m_bUtf16, m_bBigEndian);
        if (stray.empty())
            return;
        std::u16string list;
        for (std::size_t i = 0; i < stray.size(); ++i)
            list += (i ? u", " : u"") + Num(stray[i]);
        m_host.AppendLogLine(u"The schema tree is damaged: its records are also read from " + Num(stray.size()) +
                             u" schema leaf pages it no longer reaches (pages " + list + u")");
        m_bReadingStrayLeaves = true;
        v3::VisitedPages visited(m_pPages->PageCount());
        v3::BtreeWalker walker(*m_pPages, visited, v3::BtreeKind::Table);
        for (const std::uint64_t page : stray)
            walker.WalkPageOnly(page, *this);
        m_bReadingStrayLeaves = false;
    }

    void Corrupt(const std::u16string& detail) { Report(kContentNotProper, kCorruptedCaption, MsgIcon::None, detail); }

    // A box the first time a text comes up in this scan, a log line (with the detail) every time.
    void Report(const std::u16string& text, const std::u16string& caption, MsgIcon icon, const std::u16string& detail)
    {
        m_host.ReportOnce(text, caption, icon, detail);
    }

    sqlite_ver3& m_engine;
    EngineHost& m_host;
    Reader& m_reader;
    v3::PageGeometry m_geometry;
    std::optional<v3::PageSource> m_pPages; // once the geometry is settled
    bool m_bUtf16 = false;
    bool m_bBigEndian = false;
    bool m_bSchemaDamaged = false;
    bool m_bReadingStrayLeaves = false;
    std::uint64_t m_nSchemaRows = 0;
    std::set<std::uint64_t> m_setSchemaLeaves;         // leaves the schema walk reached
    std::set<std::u16string> m_setObjectsSeen;          // type + name of every schema record read
};

} // namespace

void sqlite_ver3::ScanFile(std::u16string)
{
    if (!m_host.IsAttached() || !m_host.m_layout.m_pReader)
        return;
    Sqlite3Scan(*this, m_host, *m_host.m_layout.m_pReader).Run();
}

} // namespace varnel
