#include "engine/v3/TreeSample.h"

#include "engine/BtreePageHeader.h"
#include "engine/v3/BigEndian.h"
#include "engine/v3/BtreeWalker.h"
#include "engine/v3/RecordPayload.h"
#include "engine/v3/Sqlite3Format.h"
#include "engine/v3/Varint.h"
#include "engine/v3/VisitedPages.h"

namespace varnel::v3 {

using namespace sqlite3fmt;

namespace {

// Pages read in all while looking for pages with records: the left edge of any real tree and a few
// leaves beside it.
constexpr std::size_t kMaxPagesRead = 256;

// The records of one page read whole from it (every cell of an index page holds one).
void SampleCells(const WalkedPage& page, std::uint32_t usable, SampledPage& out)
{
    const bool interior = page.type == kPageInteriorIndex;
    std::vector<std::uint64_t> types;
    for (std::uint32_t i = 0; i < page.cellCount; ++i)
    {
        const std::uint32_t offset = page.CellOffset(i);
        if (offset < page.PointerArrayEnd() || offset >= usable)
            continue;
        // Only the local part is read: a cut one keeps what lies on the page.
        TableLeafCell cell;
        if (!ParseCell(page.bytes, offset + (interior ? kChildPointerSize : 0), usable, usable,
                       page.type == kPageLeafTable ? PayloadPage::TableLeaf : PayloadPage::Index, cell))
            continue;
        if (ReadSerialTypes(cell.local, cell.localSize, types))
            out.records.push_back(types);
    }
}

// Led through the tree by the walker, the left-most pages first, until enough pages with records
// are found or enough pages were read.
class Sampler : public BtreeVisitor
{
public:
    Sampler(std::uint32_t usable, std::size_t maxPages, TreeSample& sample)
        : m_nUsable(usable), m_nMaxPages(maxPages), m_sample(sample) {}

    bool StopRequested() override
    {
        if (m_nRead >= kMaxPagesRead || m_sample.pages.size() >= m_nMaxPages)
            return true;
        ++m_nRead;
        return false;
    }
    void OnLeaf(const WalkedPage& page) override { Sample(page); }
    void OnInterior(const WalkedPage& page) override
    {
        if (page.type == kPageInteriorIndex)
            Sample(page);
    }
    // A page of the other kind inside the tree is damage, not part of it.
    void OnDamage(WalkDamage, std::uint64_t, std::uint64_t, std::uint32_t) override {}

private:
    void Sample(const WalkedPage& page)
    {
        SampledPage records;
        records.page = page.number;
        SampleCells(page, m_nUsable, records);
        if (!records.records.empty())
            m_sample.pages.push_back(std::move(records));
    }

    std::uint32_t m_nUsable;
    std::size_t m_nMaxPages;
    std::size_t m_nRead = 0;
    TreeSample& m_sample;
};

} // namespace

bool ReadSerialTypes(const std::uint8_t* local, std::size_t localSize, std::vector<std::uint64_t>& types)
{
    types.clear();
    std::uint64_t headerSize = 0;
    const std::size_t used = varnel::ReadVarint(local, localSize, headerSize);
    if (used == 0 || headerSize < used || headerSize > localSize)
        return false;
    for (std::size_t at = used; at < headerSize;)
    {
        std::uint64_t type = 0;
        const std::size_t n = varnel::ReadVarint(local + at, static_cast<std::size_t>(headerSize) - at, type);
        if (n == 0)
            return false;
        types.push_back(type);
        at += n;
    }
    return true;
}

TreeSample SampleTree(PageSource& pages, std::uint64_t rootPage, std::size_t maxPages)
{
    TreeSample sample;
    if (!pages.Contains(rootPage))
        return sample;
    std::vector<std::uint8_t> buffer;
    const std::uint8_t* root = pages.Page(rootPage, buffer);
    if (!root)
        return sample;
    // The root's type says which kind of tree this is.
    const std::uint8_t type = root[BtreeHeaderOffset(rootPage)];
    if (type == kPageLeafTable || type == kPageInteriorTable)
        sample.kind = TreeKind::Table;
    else if (type == kPageLeafIndex || type == kPageInteriorIndex)
        sample.kind = TreeKind::Index;
    else
        return sample;
    VisitedPages visited(pages.PageCount());
    Sampler sampler(pages.UsableSize(), maxPages, sample);
    BtreeWalker(pages, visited, sample.kind == TreeKind::Table ? BtreeKind::Table : BtreeKind::Index)
        .Walk(rootPage, sampler);
    return sample;
}

} // namespace varnel::v3
