#pragma once
// Keeps carved deleted rows apart from the live ones, in side tables made when the first row comes:
// "<table>_deleted" (_src_page, _src_cell, _src_how, _src_rowid, the table's columns) and
// "lost_and_found_deleted" (_src_page, _src_cell, _src_how, _src_nfield, c0, c1, ...).
#include "engine/SideTables.h"

#include <cstdint>
#include <string>
#include <vector>

namespace varnel {

class DeletedRowKeeper
{
public:
    // bookkeeping: the _src_ columns, filled per row in this order; columns: the row's own.
    DeletedRowKeeper(GuardedConnection& db, const TakenNames& taken, std::string sideTableBase,
                     std::vector<std::string> bookkeeping, std::vector<std::string> columns);
    ~DeletedRowKeeper();
    DeletedRowKeeper(const DeletedRowKeeper&) = delete;
    DeletedRowKeeper& operator=(const DeletedRowKeeper&) = delete;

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
    bool m_bTried = false;
    sqlite3_stmt* m_pInsert = nullptr;
    std::uint64_t m_nKept = 0;
    std::uint64_t m_nLost = 0;
};

} // namespace varnel
