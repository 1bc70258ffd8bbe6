#pragma once
// What the pages tell about each table once a SQLite 3 scan has taken its page census, before any row
// is read, and what a save of the table then added. The objects tree marks the damaged tables with it
// (a sign and a note; the labels stay as found) and the front ends show it as a short report.
#include "engine/SaveSummary.h"
#include "ui/CXHtmlTree.h"

#include <cstdint>
#include <string>
#include <vector>

namespace varnel {

class sqlite_ver3;
namespace v3 {
class PageCensus;
}

struct TableDamage
{
    std::size_t table = 0; // index in the engine's table lists, as the tree item's data
    std::u16string name;   // blanks around it trimmed
    // From the page census:
    std::uint64_t pagesDamaged =
        0; // pages its tree reaches that are no page of a table (zeroed, garbled, cut off)
    std::uint64_t pagesForeign = 0; // other trees' pages its damaged pointers lead to
    std::uint64_t pagesAdopted = 0; // orphaned leaves whose rows are read with it
    std::uint64_t rangesLost = 0;   // key ranges its tree lost: rows there come back only from orphaned pages
    bool rootElsewhere = false;     // its root page leads to another table's rows
    // From the last save that wrote it:
    bool saved = false;
    bool notCreated = false;
    std::uint64_t rowsDecoded = 0;
    std::uint64_t rowsKeptAside = 0;
    std::uint64_t rowsLost = 0;
    std::uint64_t pagesDamagedInSave = 0;

    bool Damaged() const;
};

struct ScanDamage
{
    bool available = false;              // a SQLite 3 scan took a page census
    std::vector<TableDamage> tables;     // every table of the lists, in list order
    std::uint64_t lostAndFoundPages = 0; // orphaned leaves no live table takes
    std::uint64_t unreadablePages = 0;   // reached by a tree, but not a page of its kind
    std::uint64_t zeroedPages = 0;       // nothing but zeros, reached by nothing
    std::uint64_t missingPages = 0;      // counted by the header, missing from a truncated file

    std::size_t DamagedTables() const;
    bool Sound() const;
};

ScanDamage ScanDamageOf(const sqlite_ver3& engine, const v3::PageCensus& census);
// Adds what a save met to the tables it wrote (matched by name, without quotes or letter case).
void AddSaveSummary(ScanDamage& damage, const SaveSummary& saved);

// The tooltip of a damaged table: one line per finding with its count.
std::u16string DamageNote(const TableDamage& table);
// The report as log lines ("Scan report: ..."); none when no census was taken.
std::vector<std::u16string> ScanDamageLines(const ScanDamage& damage);
// Marks the damaged tables under tablesItem and clears the mark of the others.
void MarkDamagedTables(CXHtmlTree& tree, HTREEITEM tablesItem, const ScanDamage& damage);

} // namespace varnel
