// Rows of a SQLite 2.1 table: the walk of its B-tree, the decoding of each cell and the count.
#include "engine/v2/Sqlite2Btree.h"
#include "engine/v2/Sqlite2Record.h"
#include "engine/v2/sqlite_ver2.h"
#include "platform/TextConvert.h"
#include "engine/EngineHost.h"
#include "engine/PrimaryKeyMarker.h"

#include <limits>

namespace varnel {
namespace {


// Turns a signed root page into a page number; anything at or below 0 or above 32 bits becomes 0,
// so -5 and 4294967296 both give 0.
std::uint32_t AsPageNumber(std::int64_t page)
{
    return page > 0 && page <= std::numeric_limits<std::uint32_t>::max() ? static_cast<std::uint32_t>(page) : 0;
}

} // namespace

// The path is ignored because the pages come from the host's reader; a missing reader or a root
// past 32 bits gives 0.
std::uint64_t sqlite_ver2::CountTableRecords(std::u16string, std::uint64_t rootPage)
{
    const std::unique_ptr<v2::Sqlite2Pages> pages = OpenPages();
    if (!pages || rootPage > std::numeric_limits<std::uint32_t>::max())
        return 0;
    // Damage is reported by the walk that decodes the rows, not by the count before it.
    return v2::CountBtreeCells(*pages, static_cast<std::uint32_t>(rootPage), nullptr);
}

void sqlite_ver2::RecoverTableRecords(std::u16string sourcePath, std::int32_t rootPage, int columnCount,
                                      const char16_t* tableName, int pkMarker)
{
    // Browsing is the shared row walk with the records list as its sink.
    ShownRows list(*this);
    RecoverTableRows(std::move(sourcePath), rootPage, columnCount, tableName, pkMarker, list);
}

void sqlite_ver2::RecoverTableRows(std::u16string sourcePath, std::int32_t rootPage, int columnCount,
                                   const char16_t* tableName, int pkMarker, IRowSink& rows)
{
    const std::unique_ptr<v2::Sqlite2Pages> pages = OpenPages();
    if (!pages)
        return;
    const std::u16string name = tableName ? tableName : u"";
    const std::uint32_t root = AsPageNumber(rootPage);
    // Only the first call of a preview counts the rows, logs the total and sets the progress
    // range; setting the preview counter to 1 keeps later calls from counting again.
    if (m_nPreviewProgress == 0 && !m_bWritingRepaired)
    {
        const std::uint64_t count = CountTableRecords(sourcePath, root);
        m_host.AppendLogLine(u"Table " + name + u"have" + ToU16(static_cast<unsigned long long>(count)) + u" entry");
        m_nPreviewProgress = 1;
        m_host.SendProgressRange(count);
    }
    // A negative column count is taken as 0, which gives empty rows.
    if (columnCount < 0)
        columnCount = 0;
    const int keyColumn = PrimaryKeyColumnOf(pkMarker);

    // A save's progress runs over all its tables (the host's counter); a preview's over the one table.
    const bool writing = m_host.CurrentOutputStage() == OutputStage::WritingRepaired;
    RecoveredRow row;
    v2::WalkBtree(
        *pages, root,
        [&](const v2::PageImage& page, std::uint32_t offset, const v2::CellHeader& header) {
            // On a stop request the current position is reported, and returning false ends the
            // walk.
            if (m_host.StopRequested())
            {
                m_host.SendProgressPos(writing ? m_host.Counters().m_nProgressDone.load()
                                                 : static_cast<std::uint64_t>(m_nPreviewProgress));
                return false;
            }
            const v2::Payload payload = v2::ReadCellPayload(*pages, page, offset, header);
            // A payload shorter than the row key holds no row number, so the cell is skipped and
            // the walk goes on.
            if (payload.bytes.size() < v2::kRowKeySize)
            {
                LogDamage(page.number, u"Page " + ToU16(page.number) + u": the row at offset " + ToU16(offset) +
                          u" lies outside the page; it is skipped.");
                return true;
            }
            const std::int64_t rowNumber = v2::DecodeRowKey(reinterpret_cast<const std::uint8_t*>(payload.bytes.data()));
            const v2::RecordValues values =
                v2::SplitRecord(std::string_view(payload.bytes).substr(v2::kRowKeySize), header.dataSize);
            // A damaged row is still emitted with whatever values could be split out.
            if (!payload.complete || values.damaged)
                LogDamage(page.number, u"Page " + ToU16(page.number) + u": row " + ToU16(static_cast<long long>(rowNumber)) +
                          u" is damaged; its values are kept as far as they could be read.");

            row.clear();
            // Each row has exactly columnCount values: a stored value as text, else the row number
            // for the key column, else null. With keyColumn 0 and values {null, "x"}, row number 7
            // gives 7, "x".
            for (int j = 0; j < columnCount; ++j)
            {
                const auto column = static_cast<std::size_t>(j);
                if (column < values.values.size() && values.values[column])
                    row.push_back(RecoveredValue::Text(std::string(*values.values[column])));
                else if (j == keyColumn)
                    row.push_back(RecoveredValue::Integer(rowNumber));
                else
                    row.push_back(RecoveredValue::Null());
            }
            rows.OnRow(row);
            // fetch_add returns the count before this row, while the preview counter is raised
            // first and then sent.
            const std::uint64_t position = writing ? m_host.Counters().m_nProgressDone.fetch_add(1)
                                                   : static_cast<std::uint64_t>(++m_nPreviewProgress);
            m_host.SendProgressPos(position);
            return true;
        },
        [this](std::uint32_t page, const std::u16string& text) { LogDamage(page, text); });
}

} // namespace varnel
