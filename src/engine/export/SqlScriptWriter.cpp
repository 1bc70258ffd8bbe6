#include "engine/export/SqlScriptWriter.h"

#include "engine/GuardedConnection.h"

namespace varnel {

void SqlScriptWriter::Begin(std::string_view encoding)
{
    // Only a new, empty database takes an encoding; an existing one ignores the pragma.
    if (!encoding.empty())
        m_out << "PRAGMA encoding='" << encoding << "';\n";
    // Rows go in table by table: a foreign key checked on the way would refuse a valid order.
    m_out << "PRAGMA foreign_keys=OFF;\nBEGIN TRANSACTION;\n";
}

void SqlScriptWriter::Statement(std::string_view sql)
{
    const std::size_t lastLine = sql.rfind('\n');
    const std::string_view tail = lastLine == std::string_view::npos ? sql : sql.substr(lastLine);
    m_out << sql << (tail.find("--") != std::string_view::npos ? "\n;\n" : ";\n");
}

void SqlScriptWriter::StartTable(const std::string& table, const std::vector<std::string>& columns)
{
    m_strInsert = "INSERT INTO " + QuoteIdentifier(table);
    if (!columns.empty())
    {
        m_strInsert += '(';
        for (std::size_t i = 0; i < columns.size(); ++i)
            m_strInsert += (i ? "," : "") + QuoteIdentifier(columns[i]);
        m_strInsert += ')';
    }
    m_strInsert += " VALUES(";
}

void SqlScriptWriter::Row(const RecoveredRow& row)
{
    m_out << m_strInsert;
    for (std::size_t i = 0; i < row.size(); ++i)
    {
        if (i)
            m_out << ',';
        m_out << SqlLiteral(row[i], m_reals);
    }
    m_out << ");\n";
    ++m_nRows;
}

void SqlScriptWriter::Commit() { m_out << "COMMIT;\n"; }

} // namespace varnel
