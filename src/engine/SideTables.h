#pragma once
// Side tables of the repaired database: rows that cannot go into their own table are kept in tables of
// their own, made only when needed, without constraints, indexes or declared types (every value stays
// as read). Bookkeeping columns come first and start with "_src_", so they cannot clash with a table's
// own columns; the row's values follow under the table's column names.
#include "engine/GuardedConnection.h"
#include "engine/RecoveredRow.h"

#include <cstdint>
#include <set>
#include <string>
#include <vector>

namespace varnel {

// Lower-case names a side table must not take: every table of the source, so that a file recovered
// before (which already holds "t_refused") keeps its own table.
using TakenNames = std::set<std::string>;

// A name as written in SQL without its quotes ("a""b", `x`, [y], 'z' give a"b, x, y, z).
std::string UnquotedName(const std::string& written);
// Lower-case form for TakenNames (the library compares names without regard to ASCII case).
std::string NameKey(const std::string& name);
// base, else base + "_2", "_3", ... : the first name neither the source nor the repaired database uses.
std::string FreeSideTableName(GuardedConnection& db, const TakenNames& taken, const std::string& base);

// One side table, made when its first row comes: the bookkeeping "_src_" columns first, then the row's
// own columns (a name used twice gets a "_" appended).
class SideTableKeeper
{
public:
    // bookkeeping: the _src_ columns, filled per row in this order; columns: the row's own.
    SideTableKeeper(GuardedConnection& db, const TakenNames& taken, std::string sideTableBase,
                     std::vector<std::string> bookkeeping, std::vector<std::string> columns);
    ~SideTableKeeper();
    SideTableKeeper(const SideTableKeeper&) = delete;
    SideTableKeeper& operator=(const SideTableKeeper&) = delete;

    // Makes the table now rather than with the first row (a table that is to exist even without rows);
    // false when it cannot be made, with the library's reason in Error().
    bool Create() { return EnsureTable(); }
    const std::string& Error() const { return m_strError; }

    // Stores one row; values beyond the columns are not kept, missing ones are NULL.
    bool Keep(const std::vector<RecoveredValue>& bookkeeping, const RecoveredRow& values);

    std::uint64_t KeptRows() const { return m_nKept; }
    std::uint64_t LostRows() const { return m_nLost; }
    const std::string& SideTable() const { return m_strSideTable; }

private:
    bool EnsureTable();

    GuardedConnection& m_db;
    const TakenNames& m_setTaken;
    std::string m_strBase;
    std::vector<std::string> m_vBookkeeping;
    std::vector<std::string> m_vColumns;
    std::string m_strSideTable;
    std::string m_strError;
    bool m_bTried = false;
    sqlite3_stmt* m_pInsert = nullptr;
    std::uint64_t m_nKept = 0;
    std::uint64_t m_nLost = 0;
};

// Keeps the rows one table refuses in "<table>_refused": (_src_reason, the table's columns...).
class RefusedRowKeeper
{
public:
    RefusedRowKeeper(GuardedConnection& db, const TakenNames& taken, const std::string& table,
                     std::vector<std::string> columns);

    // Stores one refused row (values in column order) with the library's reason; false when even the
    // side table could not take it (the row is lost).
    bool Keep(const RecoveredValue* values, std::size_t count, const std::string& reason);

    std::uint64_t KeptRows() const { return m_keeper.KeptRows(); }
    std::uint64_t LostRows() const { return m_keeper.LostRows(); }
    // Name of the side table, empty until the first row was kept.
    const std::string& SideTable() const { return m_keeper.SideTable(); }

private:
    SideTableKeeper m_keeper;
};

} // namespace varnel
