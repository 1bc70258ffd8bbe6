/*
 * Formats varnel-recover's text output on a stream. It prints the objects tree by recursive
 * descent and a table as tab-separated lines, using EscapeField so each value stays in one field.
 * It also builds the repaired file's name and prints the save and damage summaries from
 * SavedTableSummary entries. Nothing here reads the database; each function only walks what the
 * tree, view, summary or report already holds.
 */
#include "cli/CliOutput.h"

#include "engine/v3/PageCensus.h"
#include "platform/TextConvert.h"
#include "engine/PrimaryKeyMarker.h"

namespace varnel::cli {
namespace {

// Removes only trailing blanks and tabs, so the leading text of a label is kept.
std::string TrimRight(std::string text)
{
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
        text.pop_back();
    return text;
}

void PrintItem(const CXHtmlTree& tree, HTREEITEM item, int depth, std::ostream& out)
{
    // Two blanks per level: a child of a top item, at depth 1, is indented by two blanks.
    out << std::string(static_cast<std::size_t>(depth) * 2, ' ') << TrimRight(Utf16ToUtf8(tree.GetItemText(item)))
        << '\n';
    for (HTREEITEM child : tree.GetChildren(item))
        PrintItem(tree, child, depth + 1, out);
}

} // namespace

std::string EscapeField(const std::string& value)
{
    std::string out;
    out.reserve(value.size());
    // Each escaped character adds one byte, so the reserve covers only the usual case; a value
    // with no special characters comes out unchanged.
    for (char c : value)
    {
        switch (c)
        {
        case '\t': out += "\\t"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\\': out += "\\\\"; break;
        default: out += c;
        }
    }
    return out;
}

void PrintTree(const CXHtmlTree& tree, std::ostream& out)
{
    // Top items are the children of TVI_ROOT and print at depth 0.
    for (HTREEITEM top : tree.GetChildren(TVI_ROOT))
        PrintItem(tree, top, 0, out);
}

void PrintRecords(const CVarnelStatic& view, std::ostream& out)
{
    const std::u16string marker = kPkMarkerText;
    const std::vector<std::u16string> columns = view.Columns();
    for (std::size_t i = 0; i < columns.size(); ++i)
    {
        std::u16string name = columns[i];
        // A name ending in the marker loses it; a name shorter than the marker is left unchanged.
        if (name.size() >= marker.size() && name.compare(name.size() - marker.size(), marker.size(), marker) == 0)
            name.resize(name.size() - marker.size());
        out << (i ? "\t" : "") << EscapeField(Utf16ToUtf8(name));
    }
    out << '\n';
    const std::size_t rows = view.GetItemCount();
    for (std::size_t r = 0; r < rows; ++r)
    {
        std::vector<std::u16string> cells = view.Row(r);
        // Short rows are padded with empty cells so each line has at least as many fields as the
        // header; longer rows print all their cells.
        if (cells.size() < columns.size())
            cells.resize(columns.size());
        for (std::size_t i = 0; i < cells.size(); ++i)
            out << (i ? "\t" : "") << EscapeField(Utf16ToUtf8(cells[i]));
        out << '\n';
    }
}

std::string RepairedPathFor(const std::string& source)
{
    // Only '/' counts as a separator: "data/x.db" gives "data/Repaired_x.db", and "x.db" gives
    // "Repaired_x.db".
    const std::size_t slash = source.rfind('/');
    if (slash == std::string::npos)
        return "Repaired_" + source;
    return source.substr(0, slash + 1) + "Repaired_" + source.substr(slash + 1);
}

} // namespace varnel::cli

namespace varnel::cli {

void PrintSaveSummary(const SaveSummary& summary, std::ostream& out)
{
    for (const SavedTableSummary& table : summary)
    {
        out << "  " << table.name << ": ";
        // A table whose name equals its own deleted-rows table is a side table of carved rows. It
        // is described by the dropped table's name when one is known, else as rows whose table
        // cannot be told.
        if (table.created && table.deleted > 0 && table.name == table.deletedTable)
        {
            if (table.droppedName.empty())
                out << table.deleted << " deleted rows whose table cannot be told (" << table.deletedFrom << ")\n";
            else
                out << table.deleted << " deleted rows of the dropped table " << table.droppedName << " ("
                    << table.deletedFrom << ")\n";
            continue;
        }
        if (!table.created)
        {
            out << "not created (see the log)\n";
            continue;
        }
        out << table.inserted << " rows saved";
        // Each extra count is added only when above zero, so a clean table reads just "N rows
        // saved".
        if (table.keptAside > 0)
            out << ", " << table.keptAside << " kept aside in " << table.sideTable;
        if (table.lost > 0)
            out << ", " << table.lost << " lost";
        if (table.deleted > 0)
            out << ", " << table.deleted << " deleted rows kept in " << table.deletedTable << " (" << table.deletedFrom
                << ")";
        out << '\n';
    }
}

} // namespace varnel::cli

namespace varnel::cli {

void PrintReportVerdict(const DamageReport& report, std::ostream& out)
{
    for (const SavedTableSummary& table : report.tables)
    {
        // Undamaged tables print nothing in this first pass.
        if (table.pagesDamaged == 0)
            continue;
        out << "  " << table.name << ": " << table.pagesDamaged << " of " << table.pagesRead
            << " pages read were damaged";
        if (!table.damage.empty())
            out << " (" << table.damage.front() << (table.damage.size() > 1 ? ", ..." : "") << ")";
        out << '\n';
    }
    for (const SavedTableSummary& table : report.tables)
        for (const auto& [yield, what] : {std::pair{&table.adopted, "taken back from orphaned pages"},
                                          std::pair{&table.unclaimed, "of orphaned pages no table takes"}})
        {
            if (yield->pages == 0)
                continue;
            out << "  " << table.name << ": " << yield->rows << " rows " << what << " (" << yield->pages << " pages";
            if (!yield->pagesWithoutRows.empty())
                out << "; without a recoverable row: " << v3::CompressedRanges(yield->pagesWithoutRows);
            out << ")\n";
        }
    if (!report.integrityCheck.empty())
        out << "Integrity check of the repaired database: " << report.integrityCheck << '\n';
    for (const FileDigest& digest : report.digests)
        out << "SHA-256 " << digest.before << "  " << digest.path
            << (digest.before == digest.after ? " (unchanged)" : " (CHANGED while reading)") << '\n';
    // The verdict line depends entirely on Sound(); nothing is printed when it returns false.
    if (report.Sound())
        out << "The file is sound: every page was read without damage and every row was saved.\n";
}

} // namespace varnel::cli
