#include "engine/v3/RecoverySupport.h"

#include "platform/TextConvert.h"
#include "process/CMainFrame.h"

#include <cstring>
#include <fstream>
#include <iterator>
#include <sqlite3.h>
#include <sstream>
#include <stdexcept>

namespace varnel::test {

namespace {

struct Db
{
    explicit Db(const std::string& path)
    {
        if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK)
            throw std::runtime_error("cannot open " + path);
    }
    ~Db() { sqlite3_close(db); }
    sqlite3* db = nullptr;
};

struct SchemaRow
{
    std::string type, name, sql;
    std::uint32_t root = 0;
};

std::vector<SchemaRow> SchemaRows(const std::string& path)
{
    Db d(path);
    std::vector<SchemaRow> rows;
    sqlite3_stmt* s = nullptr;
    sqlite3_prepare_v2(d.db, "SELECT type, name, rootpage, sql FROM sqlite_master WHERE sql IS NOT NULL "
                             "AND name NOT LIKE 'sqlite_%' ORDER BY rowid", -1, &s, nullptr);
    while (sqlite3_step(s) == SQLITE_ROW)
    {
        SchemaRow r;
        r.type = reinterpret_cast<const char*>(sqlite3_column_text(s, 0));
        r.name = reinterpret_cast<const char*>(sqlite3_column_text(s, 1));
        r.root = static_cast<std::uint32_t>(sqlite3_column_int64(s, 2));
        r.sql = reinterpret_cast<const char*>(sqlite3_column_text(s, 3));
        rows.push_back(r);
    }
    sqlite3_finalize(s);
    return rows;
}

// Descriptor of a table as the scan builds it: name "+" columns "~" (INTEGER PRIMARY KEY marked) "#" root.
std::u16string DescriptorOf(const std::string& path, const SchemaRow& t)
{
    Db d(path);
    std::u16string out = Utf8ToUtf16(t.name) + u"+";
    sqlite3_stmt* s = nullptr;
    sqlite3_prepare_v2(d.db, "SELECT name, type, pk FROM pragma_table_info(?1)", -1, &s, nullptr);
    sqlite3_bind_text(s, 1, t.name.c_str(), -1, SQLITE_TRANSIENT);
    std::vector<std::pair<std::string, bool>> cols;
    int pkCount = 0;
    while (sqlite3_step(s) == SQLITE_ROW)
    {
        std::string type = reinterpret_cast<const char*>(sqlite3_column_text(s, 1));
        for (char& c : type)
            c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        const bool pk = sqlite3_column_int(s, 2) > 0;
        pkCount += pk ? 1 : 0;
        cols.push_back({reinterpret_cast<const char*>(sqlite3_column_text(s, 0)), pk && type == "INTEGER"});
    }
    sqlite3_finalize(s);
    for (auto& [name, ipk] : cols)
        out += Utf8ToUtf16(name) + (ipk && pkCount == 1 ? u"< P.K >" : u"") + u"~";
    return out + u"#" + ToU16(static_cast<unsigned long long>(t.root));
}

} // namespace

void OpenScanned(HeadlessHost& host, const std::string& path)
{
    host.OpenAndScan(path);
    CMainFrame& f = *host.frame;
    if (!f.m_pEngine || !f.m_pEngine->m_vTableDescriptors.empty())
        return;
    // No scan yet: stand in for it.
    if (f.m_nHeaderOffset > 0)
        f.m_nHeaderOffset -= 1;
    sqlite_base& e = *f.m_pEngine;
    const bool wide = host.app.m_bUtf16 || !host.app.m_bUtf8;
    struct Entry
    {
        std::u16string label;
        std::intptr_t index;
    };
    std::vector<Entry> tables, indexes, views, triggers;
    for (const SchemaRow& r : SchemaRows(path))
    {
        if (r.type == "table")
        {
            std::string text = r.sql;
            const std::size_t close = text.rfind(')');
            text = text.substr(0, close);
            tables.push_back({Utf8ToUtf16(r.name), static_cast<std::intptr_t>(e.m_vTableDescriptors.size())});
            if (wide)
                e.m_vTableSqlW.push_back(Utf8ToUtf16(text));
            else
                e.m_vTableSql.push_back(text);
            e.m_vTableDescriptors.push_back(DescriptorOf(path, r));
        }
        else
        {
            auto& narrow = r.type == "index" ? e.m_vIndexSql : r.type == "view" ? e.m_vViewSql : e.m_vTriggerSql;
            auto& w = r.type == "index" ? e.m_vIndexSqlW : r.type == "view" ? e.m_vViewSqlW : e.m_vTriggerSqlW;
            auto& list = r.type == "index" ? indexes : r.type == "view" ? views : triggers;
            std::string text = r.sql;
            if (r.type == "index")
                text = text.substr(0, text.rfind(')'));
            list.push_back({Utf8ToUtf16(r.name), static_cast<std::intptr_t>(wide ? w.size() : narrow.size())});
            if (wide)
                w.push_back(Utf8ToUtf16(text));
            else
                narrow.push_back(text);
        }
    }
    CXHtmlTree& tree = *f.m_pObjectsTree;
    auto fill = [&](HTREEITEM category, const std::vector<Entry>& entries) {
        for (const Entry& en : entries)
            tree.SetItemData(tree.InsertItem(en.label, category, InsertPos::Last), en.index);
    };
    fill(f.m_hTablesItem, tables);
    fill(f.m_hIndexesItem, indexes);
    fill(f.m_hViewsItem, views);
    fill(f.m_hTriggersItem, triggers);
}

std::uint32_t PageSizeOf(const std::string& path)
{
    Db d(path);
    sqlite3_stmt* s = nullptr;
    sqlite3_prepare_v2(d.db, "PRAGMA page_size", -1, &s, nullptr);
    sqlite3_step(s);
    const auto v = static_cast<std::uint32_t>(sqlite3_column_int(s, 0));
    sqlite3_finalize(s);
    return v;
}

std::uint32_t RootPageOf(const std::string& path, const std::string& name)
{
    for (const SchemaRow& r : SchemaRows(path))
        if (r.name == name)
            return r.root;
    return 0;
}

void PatchFile(const std::string& path, std::uint64_t offset, const std::string& bytes)
{
    std::string all = ReadFileBytes(path);
    if (offset + bytes.size() > all.size())
        throw std::runtime_error("patch beyond the file");
    all.replace(offset, bytes.size(), bytes);
    WriteFileBytes(path, all);
}

std::string BigEndian16(std::uint16_t v) { return {static_cast<char>(v >> 8), static_cast<char>(v & 0xFF)}; }
std::string BigEndian32(std::uint32_t v)
{
    return {static_cast<char>(v >> 24), static_cast<char>((v >> 16) & 0xFF), static_cast<char>((v >> 8) & 0xFF),
            static_cast<char>(v & 0xFF)};
}

std::string Describe(const StoredValue& v)
{
    std::ostringstream o;
    switch (v.type)
    {
    case SQLITE_INTEGER:
        o << "integer " << v.integer;
        break;
    case SQLITE_FLOAT: {
        double d;
        std::memcpy(&d, &v.realBits, sizeof d);
        o.precision(17);
        o << "real " << d;
        break;
    }
    case SQLITE_TEXT:
        o << "text(" << v.bytes.size() << ") '" << v.bytes.substr(0, 40) << "'";
        break;
    case SQLITE_BLOB:
        o << "blob(" << v.bytes.size() << ")";
        break;
    default:
        o << "null";
    }
    return o.str();
}

namespace {

StoredValue ReadValue(sqlite3_stmt* s, int i)
{
    StoredValue v;
    v.type = sqlite3_column_type(s, i);
    if (v.type == SQLITE_INTEGER)
        v.integer = sqlite3_column_int64(s, i);
    else if (v.type == SQLITE_FLOAT)
    {
        const double x = sqlite3_column_double(s, i);
        std::memcpy(&v.realBits, &x, sizeof x);
    }
    else if (v.type == SQLITE_TEXT)
        v.bytes.assign(reinterpret_cast<const char*>(sqlite3_column_text(s, i)),
                       static_cast<std::size_t>(sqlite3_column_bytes(s, i)));
    else if (v.type == SQLITE_BLOB)
    {
        const auto* p = static_cast<const char*>(sqlite3_column_blob(s, i));
        v.bytes.assign(p ? p : "", static_cast<std::size_t>(sqlite3_column_bytes(s, i)));
    }
    return v;
}

// Calls onRow(rowid, values) for every row of table in rowid order.
template <typename OnRow>
void ForEachRow(const std::string& path, const std::string& table, OnRow onRow)
{
    Db d(path);
    sqlite3_stmt* s = nullptr;
    const std::string sql = "SELECT rowid, * FROM " + QuotedName(table) + " ORDER BY rowid";
    if (sqlite3_prepare_v2(d.db, sql.c_str(), -1, &s, nullptr) != SQLITE_OK)
        throw std::runtime_error("cannot read table " + table + " of " + path + ": " + sqlite3_errmsg(d.db));
    while (sqlite3_step(s) == SQLITE_ROW)
    {
        std::vector<StoredValue> row;
        for (int i = 1; i < sqlite3_column_count(s); ++i)
            row.push_back(ReadValue(s, i));
        onRow(sqlite3_column_int64(s, 0), std::move(row));
    }
    sqlite3_finalize(s);
}

} // namespace

std::string QuotedName(const std::string& name)
{
    std::string quoted = "\"";
    for (char c : name)
        quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
    return quoted + "\"";
}

std::vector<std::vector<StoredValue>> ReadTable(const std::string& path, const std::string& table)
{
    std::vector<std::vector<StoredValue>> rows;
    ForEachRow(path, table, [&](std::int64_t, std::vector<StoredValue> row) { rows.push_back(std::move(row)); });
    return rows;
}

std::map<std::int64_t, std::vector<StoredValue>> ReadTableByRowid(const std::string& path, const std::string& table)
{
    std::map<std::int64_t, std::vector<StoredValue>> rows;
    ForEachRow(path, table, [&](std::int64_t rowid, std::vector<StoredValue> row) { rows[rowid] = std::move(row); });
    return rows;
}

std::vector<std::string> TableNames(const std::string& path)
{
    std::vector<std::string> names;
    for (const SchemaRow& r : SchemaRows(path))
        if (r.type == "table")
            names.push_back(r.name);
    return names;
}

std::string CompareDatabases(const std::string& original, const std::string& repaired)
{
    for (const std::string& table : TableNames(original))
    {
        const auto want = ReadTable(original, table);
        std::vector<std::vector<StoredValue>> got;
        try
        {
            got = ReadTable(repaired, table);
        }
        catch (const std::exception& e)
        {
            return e.what();
        }
        if (want.size() != got.size())
            return table + ": " + std::to_string(got.size()) + " rows instead of " + std::to_string(want.size());
        for (std::size_t r = 0; r < want.size(); ++r)
        {
            if (want[r].size() != got[r].size())
                return table + " row " + std::to_string(r) + ": column count differs";
            for (std::size_t c = 0; c < want[r].size(); ++c)
                if (!(want[r][c] == got[r][c]))
                    return table + " row " + std::to_string(r) + " column " + std::to_string(c) + ": " +
                           Describe(got[r][c]) + " instead of " + Describe(want[r][c]);
        }
    }
    return {};
}

} // namespace varnel::test
