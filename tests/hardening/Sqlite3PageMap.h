#pragma once
// Where the rows of a sound SQLite 3 file live: for each table B-tree its interior pages, its leaves
// with the path from the root, and for each row its cell and its overflow pages. The damaged-file
// tests read it from the file before they damage it, to know which rows a damage can cost.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace varnel::test {

struct RowCell
{
    std::int64_t rowid = 0;
    std::uint32_t cellOffset = 0;           // within the page
    std::vector<std::uint32_t> overflow;    // overflow pages in chain order
};

struct LeafPage
{
    std::uint32_t page = 0;
    std::vector<std::uint32_t> path; // root .. parent (empty when the root is the leaf)
    std::vector<RowCell> rows;
};

struct TableTree
{
    std::string name;
    std::uint32_t root = 0;
    std::vector<std::uint32_t> interior; // in walk order (root first when interior)
    std::vector<LeafPage> leaves;        // in key order
};

struct PageMap
{
    std::uint32_t pageSize = 0;
    std::map<std::string, TableTree> tables;
    TableTree schema;                                  // the schema table's tree (root page 1)
    std::map<std::string, std::int64_t> schemaRowids; // table name -> rowid of its schema record
};

// Reads path (a sound file, header at byte 0); the table names and roots come from libsqlite3.
PageMap ReadPageMap(const std::string& path);

// Offset of a page in the file.
inline std::uint64_t PageOffset(const PageMap& map, std::uint32_t page)
{
    return std::uint64_t(page - 1) * map.pageSize;
}
// Start of the B-tree page header within a page (page 1 carries the 100-byte file header first).
inline std::uint32_t BtreeHeaderStart(std::uint32_t page) { return page == 1 ? 100 : 0; }

} // namespace varnel::test
