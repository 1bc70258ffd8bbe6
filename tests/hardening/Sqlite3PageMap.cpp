/*
 * Builds a PageMap by parsing the raw bytes of a sound SQLite 3 file directly. Walker descends
 * each table B-tree from its root and records its interior pages, its leaves with the pages above
 * them, and, for each leaf cell, its rowid, cell offset and overflow chain. The schema tree is
 * walked first from page 1, then each table that libsqlite3 names, from its root page. Bytes reads
 * big-endian fields through std::string::at, so a read past the end of the file throws
 * std::out_of_range. Any page that is not a table page throws std::runtime_error.
 */
#include "hardening/Sqlite3PageMap.h"

#include "engine/v3/RecoverySupport.h"

#include <sqlite3.h>
#include <stdexcept>

namespace varnel::test {

namespace {

// Page-type bytes of table B-tree pages; Walk rejects index pages and any other type.
constexpr std::uint8_t kInteriorTable = 0x05;
constexpr std::uint8_t kLeafTable = 0x0D;

// Holds only a reference, so the string must outlive it; ReadPageMap keeps its local copy of the
// file alive for as long as the walker runs.
struct Bytes
{
    const std::string& b;
    std::uint32_t U8(std::uint64_t at) const { return static_cast<std::uint8_t>(b.at(at)); }
    // Big-endian: the bytes 0x01 0x02 give 0x0102 = 258; U32 combines two U16 reads the same way.
    std::uint32_t U16(std::uint64_t at) const { return U8(at) << 8 | U8(at + 1); }
    std::uint32_t U32(std::uint64_t at) const { return U16(at) << 16 | U16(at + 2); }
    // Reads a SQLite varint and advances at past it: up to eight bytes give their low seven bits
    // while the high bit is set, and a ninth byte gives all eight bits; 0x81 0x00 decodes to 128.
    std::uint64_t Varint(std::uint64_t& at) const
    {
        std::uint64_t v = 0;
        for (int i = 0; i < 8; ++i)
        {
            const std::uint32_t c = U8(at++);
            v = (v << 7) | (c & 0x7F);
            if (!(c & 0x80))
                return v;
        }
        return (v << 8) | U8(at++);
    }
};

// Local part of a payload of a table leaf cell (the file format's rule).
std::uint64_t LocalSize(std::uint64_t payload, std::uint32_t usable)
{
    // With usable 1024, maxLocal is 989 and minLocal is 32384/255 - 23 = 103; a payload of 2000
    // keeps 103 + 1897 % 1020 = 980 bytes local, and a payload of 1000 gives k = 1000 > 989, so it
    // falls back to 103.
    const std::uint64_t maxLocal = usable - 35;
    if (payload <= maxLocal)
        return payload;
    const std::uint64_t minLocal = (usable - 12) * 32 / 255 - 23;
    const std::uint64_t k = minLocal + (payload - minLocal) % (usable - 4);
    return k <= maxLocal ? k : minLocal;
}

class Walker
{
public:
    Walker(const std::string& bytes, std::uint32_t pageSize) : m_b{bytes}, m_nPageSize(pageSize) {}

    // path is taken by value, so each child gets its parent's chain without seeing its siblings'
    // additions; a chain longer than 20 pages is treated as a loop and throws.
    void Walk(TableTree& tree, std::uint32_t page, std::vector<std::uint32_t> path)
    {
        if (path.size() > 20)
            throw std::runtime_error("page map: tree too deep (the file must be sound)");
        const std::uint64_t start = std::uint64_t(page - 1) * m_nPageSize;
        const std::uint64_t header = start + BtreeHeaderStart(page);
        const std::uint32_t type = m_b.U8(header);
        // The cell count sits at header offset 3; the cell pointer array follows the 12-byte
        // interior header or the 8-byte leaf header.
        const std::uint32_t cells = m_b.U16(header + 3);
        const std::uint64_t pointers = header + (type == kInteriorTable ? 12 : 8);
        if (type == kInteriorTable)
        {
            tree.interior.push_back(page);
            path.push_back(page);
            // Children are visited in cell order and the right-most child at header + 8 last,
            // which is what puts tree.leaves in key order.
            for (std::uint32_t i = 0; i < cells; ++i)
                Walk(tree, m_b.U32(start + m_b.U16(pointers + 2 * i)), path);
            Walk(tree, m_b.U32(header + 8), path);
            return;
        }
        if (type != kLeafTable)
            throw std::runtime_error("page map: page " + std::to_string(page) + " is no table page");
        LeafPage leaf{page, path, {}};
        for (std::uint32_t i = 0; i < cells; ++i)
        {
            RowCell row;
            // Cell pointers are offsets from the page start, including on page 1, where the file
            // header comes first.
            row.cellOffset = m_b.U16(pointers + 2 * i);
            std::uint64_t at = start + row.cellOffset;
            // A table leaf cell starts with the payload size, then the rowid, then the local
            // payload bytes.
            const std::uint64_t payload = m_b.Varint(at);
            row.rowid = static_cast<std::int64_t>(m_b.Varint(at));
            const std::uint64_t local = LocalSize(payload, m_nPageSize);
            if (local < payload)
            {
                // The first overflow page number is stored right after the local bytes of the
                // cell.
                std::uint32_t next = m_b.U32(at + local);
                // Each overflow page begins with the next page number and carries pageSize - 4
                // bytes; a payload of 2000 on 1024-byte pages leaves 1020 bytes after its 980
                // local ones, so exactly one overflow page is recorded.
                for (std::uint64_t left = payload - local; next != 0 && left > 0;
                     left -= std::min<std::uint64_t>(left, m_nPageSize - 4))
                {
                    row.overflow.push_back(next);
                    next = m_b.U32(std::uint64_t(next - 1) * m_nPageSize);
                }
            }
            leaf.rows.push_back(std::move(row));
        }
        tree.leaves.push_back(std::move(leaf));
    }

private:
    Bytes m_b;
    std::uint32_t m_nPageSize;
};

// Maps each table name to the rowid of its schema row. If opening or preparing fails, the map
// stays empty; the finalize and close calls accept the null handles left behind.
std::map<std::string, std::int64_t> SchemaRowids(const std::string& path)
{
    std::map<std::string, std::int64_t> rowids;
    sqlite3* db = nullptr;
    sqlite3_stmt* s = nullptr;
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK &&
        sqlite3_prepare_v2(db, "SELECT rowid, name FROM sqlite_master WHERE type = 'table'", -1, &s, nullptr) == SQLITE_OK)
        while (sqlite3_step(s) == SQLITE_ROW)
            rowids[reinterpret_cast<const char*>(sqlite3_column_text(s, 1))] = sqlite3_column_int64(s, 0);
    sqlite3_finalize(s);
    sqlite3_close(db);
    return rowids;
}

} // namespace

PageMap ReadPageMap(const std::string& path)
{
    PageMap map;
    map.pageSize = PageSizeOf(path);
    const std::string bytes = ReadFileBytes(path);
    Walker walker(bytes, map.pageSize);
    map.schema.name = "sqlite_master";
    map.schema.root = 1;
    // The schema tree is always rooted at page 1, whose B-tree header starts after the file
    // header.
    walker.Walk(map.schema, 1, {});
    map.schemaRowids = SchemaRowids(path);
    for (const std::string& name : TableNames(path))
    {
        TableTree tree;
        tree.name = name;
        tree.root = RootPageOf(path, name);
        walker.Walk(tree, tree.root, {});
        map.tables[name] = std::move(tree);
    }
    return map;
}

} // namespace varnel::test
