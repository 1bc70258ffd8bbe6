/*
 * Test helpers that read SQLite files through libsqlite3 and patch their raw bytes. MasterRows
 * reads sqlite_master in rowid order and feeds ListedObjects, ListedNames, RootPageOf and
 * TableNames. ForEachRow runs one SELECT per table and turns each column into a ColumnValue
 * through ReadValue; ReadTable and ReadTableByRowid sit on it, and CompareDatabases uses ReadTable
 * to compare an original file with a repaired one, table by table. FindInFile and PatchFile work
 * on the bytes on disk so that a test can damage a database at a located offset, with BigEndian16
 * and BigEndian32 building the bytes. Every reader opens its own read-only connection through Db.
 */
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

// The constructor throws when the file cannot be opened read-only; the destructor closes the
// handle when the reading function returns.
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

} // namespace

// A NULL column, such as the sql of an automatic index, becomes an empty string; the braces fill
// type, name, sql and then root, which comes from column 2.
std::vector<MasterRow> MasterRows(const std::string& path)
{
    Db d(path);
    std::vector<MasterRow> rows;
    sqlite3_stmt* s = nullptr;
    sqlite3_prepare_v2(d.db, "SELECT type, name, rootpage, sql FROM sqlite_master ORDER BY rowid", -1, &s, nullptr);
    auto text = [&](int i) {
        const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(s, i));
        return p ? std::string(p) : std::string();
    };
    while (sqlite3_step(s) == SQLITE_ROW)
        rows.push_back({text(0), text(1), text(3), static_cast<std::uint32_t>(sqlite3_column_int64(s, 2))});
    sqlite3_finalize(s);
    return rows;
}

// Names beginning with "sqlite_autoindex_" are dropped; the library creates those indexes itself
// for UNIQUE and PRIMARY KEY constraints.
std::vector<MasterRow> ListedObjects(const std::string& path, const std::string& type)
{
    std::vector<MasterRow> listed;
    for (MasterRow& o : MasterRows(path))
        if (o.type == type && o.name.rfind("sqlite_autoindex_", 0) != 0)
            listed.push_back(std::move(o));
    return listed;
}

std::vector<std::string> ListedNames(const std::string& path, const std::string& type)
{
    std::vector<std::string> names;
    for (const MasterRow& o : ListedObjects(path, type))
        names.push_back(o.name);
    return names;
}

// Takes the leading name of a label after any whitespace. A quoted name loses its quotes, a
// doubled closer counts as one character, and the name ends at a single closer or at the end of
// the label; a bare name runs to the first whitespace or "(". For example, "a""b" x gives a"b, and
// t(x) gives t.
std::string LabelName(const std::string& label)
{
    std::size_t at = label.find_first_not_of(" \t\r\n");
    if (at == std::string::npos)
        return {};
    const char open = label[at];
    const char close = open == '[' ? ']' : open;
    if (open == '"' || open == '`' || open == '\'' || open == '[')
    {
        std::string name;
        for (std::size_t i = at + 1; i < label.size(); ++i)
        {
            if (label[i] != close)
                name += label[i];
            else if (close != ']' && i + 1 < label.size() && label[i + 1] == close)
                name += label[++i];
            else
                break;
        }
        return name;
    }
    const std::size_t end = label.find_first_of(" \t\r\n(", at);
    return label.substr(at, end == std::string::npos ? std::string::npos : end - at);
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

// Returns the root of the first sqlite_master row with that name, whatever its type, and 0 when no
// row matches; page numbers start at 1.
std::uint32_t RootPageOf(const std::string& path, const std::string& name)
{
    for (const MasterRow& r : MasterRows(path))
        if (r.name == name)
            return r.root;
    return 0;
}

// Column 0 is the rowid alias only when rowidAlias is set. A WITHOUT ROWID table gets recordOrder
// 0..n-1, the declaration order, and RowFit receives that order.
v3::carve::CarveTable CarveTableOf(const std::string& path, const std::string& name, std::vector<std::u16string> types,
                                   bool rowidAlias, bool withoutRowid)
{
    v3::carve::CarveTable table;
    table.name = name;
    table.rootPage = RootPageOf(path, name);
    v3::TableShape shape;
    shape.withoutRowid = withoutRowid;
    for (std::size_t i = 0; i < types.size(); ++i)
    {
        shape.columns.push_back({types[i], rowidAlias && i == 0});
        table.affinities.push_back(v3::AffinityOf(types[i]));
        if (withoutRowid)
            table.recordOrder.push_back(static_cast<int>(i));
    }
    table.fit = withoutRowid ? v3::RowFit(shape, table.recordOrder) : v3::RowFit(shape);
    table.withoutRowid = withoutRowid;
    // -1 marks a table with no rowid alias column.
    table.rowidColumn = rowidAlias ? 0 : -1;
    return table;
}

// Throws, quoting at most the first 40 characters, when the text is absent, so a caller never
// patches at npos.
std::size_t FindInFile(const std::string& path, const std::string& text)
{
    const std::size_t at = ReadFileBytes(path).find(text);
    if (at == std::string::npos)
        throw std::runtime_error(text.substr(0, 40) + " not found in " + path);
    return at;
}

// Rewrites the whole file with the patch. A patch that would run past the end throws, so the file
// is only overwritten in place and never grows.
void PatchFile(const std::string& path, std::uint64_t offset, const std::string& bytes)
{
    std::string all = ReadFileBytes(path);
    if (offset + bytes.size() > all.size())
        throw std::runtime_error("patch beyond the file");
    all.replace(offset, bytes.size(), bytes);
    WriteFileBytes(path, all);
}

std::string BigEndian16(std::uint16_t v) { return {static_cast<char>(v >> 8), static_cast<char>(v & 0xFF)}; }
// Most significant byte first, as page numbers and pointers are stored in the file; 0x00FFFFFF
// gives 00 FF FF FF.
std::string BigEndian32(std::uint32_t v)
{
    return {static_cast<char>(v >> 24), static_cast<char>((v >> 16) & 0xFF), static_cast<char>((v >> 8) & 0xFF),
            static_cast<char>(v & 0xFF)};
}

// Formats a value for failure messages. Reals print with 17 significant digits, so two reals that
// differ only in their last bits still print differently; text shows at most its first 40 bytes.
std::string Describe(const ColumnValue& v)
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

// Reals are kept as their raw bits, and the text length comes from sqlite3_column_bytes, so
// embedded NUL bytes are kept.
ColumnValue ReadValue(sqlite3_stmt* s, int i)
{
    ColumnValue v;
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
        // A zero-length blob may come back as a null pointer; "" then gives assign a valid pointer
        // for zero bytes.
        v.bytes.assign(p ? p : "", static_cast<std::size_t>(sqlite3_column_bytes(s, i)));
    }
    return v;
}

// Calls onRow(rowid, values) for every row of table in rowid order; without withRowid a table without
// row ids is read too, in its key order (rowid 0).
template <typename OnRow>
void ForEachRow(const std::string& path, const std::string& table, bool withRowid, OnRow onRow)
{
    Db d(path);
    sqlite3_stmt* s = nullptr;
    const std::string from = " FROM " + QuotedName(table);
    const std::string columns = withRowid ? "SELECT rowid, *" : "SELECT *";
    // On a table without row ids, the ORDER BY rowid form fails to prepare. The plain SELECT is
    // tried only when no rowid was asked for; otherwise the library's error message is thrown.
    if (sqlite3_prepare_v2(d.db, (columns + from + " ORDER BY rowid").c_str(), -1, &s, nullptr) != SQLITE_OK &&
        (withRowid || sqlite3_prepare_v2(d.db, (columns + from).c_str(), -1, &s, nullptr) != SQLITE_OK))
        throw std::runtime_error("cannot read table " + table + " of " + path + ": " + sqlite3_errmsg(d.db));
    // When the rowid is selected it is column 0, so the values start at column 1.
    const int first = withRowid ? 1 : 0;
    while (sqlite3_step(s) == SQLITE_ROW)
    {
        std::vector<ColumnValue> row;
        for (int i = first; i < sqlite3_column_count(s); ++i)
            row.push_back(ReadValue(s, i));
        onRow(withRowid ? sqlite3_column_int64(s, 0) : 0, std::move(row));
    }
    sqlite3_finalize(s);
}

} // namespace

// Doubles each embedded quote, so a"b becomes "a""b".
std::string QuotedName(const std::string& name)
{
    std::string quoted = "\"";
    for (char c : name)
        quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
    return quoted + "\"";
}

std::vector<std::vector<ColumnValue>> ReadTable(const std::string& path, const std::string& table)
{
    std::vector<std::vector<ColumnValue>> rows;
    ForEachRow(path, table, false, [&](std::int64_t, std::vector<ColumnValue> row) { rows.push_back(std::move(row)); });
    return rows;
}

// Throws for a table without row ids, because that query cannot prepare.
std::map<std::int64_t, std::vector<ColumnValue>> ReadTableByRowid(const std::string& path, const std::string& table)
{
    std::map<std::int64_t, std::vector<ColumnValue>> rows;
    ForEachRow(path, table, true, [&](std::int64_t rowid, std::vector<ColumnValue> row) { rows[rowid] = std::move(row); });
    return rows;
}

// Leaves out the library's internal tables, whose names begin with "sqlite_".
std::vector<std::string> TableNames(const std::string& path)
{
    std::vector<std::string> names;
    for (const MasterRow& r : MasterRows(path))
        if (r.type == "table" && r.name.rfind("sqlite_", 0) != 0)
            names.push_back(r.name);
    return names;
}

// Returns an empty string when every user table of the original has the same rows in the same
// order, value for value, in the repaired file; otherwise returns the first difference. Tables
// found only in the repaired file are not checked, and an error while reading the original still
// throws.
std::string CompareDatabases(const std::string& original, const std::string& repaired)
{
    for (const std::string& table : TableNames(original))
    {
        const auto want = ReadTable(original, table);
        std::vector<std::vector<ColumnValue>> got;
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
