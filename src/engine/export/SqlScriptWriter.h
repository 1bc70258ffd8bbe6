#pragma once
// Writes an SQL script that the sqlite3 shell (or sqlite3_exec) runs as one transaction: an optional
// text encoding for the new database, BEGIN, the statements and rows given, COMMIT.
#include "engine/RecoveredRow.h"
#include "engine/export/SqlLiterals.h"

#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace varnel {

class SqlScriptWriter
{
public:
    explicit SqlScriptWriter(std::ostream& out) : m_out(out) {}

    // encoding: "UTF-16le" or "UTF-16be" sets the new database's encoding; empty leaves UTF-8.
    void Begin(std::string_view encoding = {});
    // One statement; its end is put where no trailing comment can swallow it.
    void Statement(std::string_view sql);
    // Starts the rows of table: columns are the names INSERT lists (empty: every column, in order).
    void StartTable(const std::string& table, const std::vector<std::string>& columns);
    // INSERT of one row into the table last started.
    void Row(const RecoveredRow& row);
    void Commit();
    std::uint64_t Rows() const { return m_nRows; }

private:
    std::ostream& m_out;
    SqlRealFormatter m_reals;
    std::string m_strInsert; // "INSERT INTO "t"("a","b") VALUES("
    std::uint64_t m_nRows = 0;
};

} // namespace varnel
