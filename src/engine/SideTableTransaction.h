#pragma once
// Rows kept in side tables after a table's own rows are written go in one transaction: left to
// autocommit, every row would be a transaction of its own, writing each page it touches again (a
// hundred thousand carved rows took seconds that way). Opens one only when none is open.
#include "engine/GuardedConnection.h"

#include <sqlite3.h>
#include <string>

namespace varnel {

class SideTableTransaction
{
public:
    explicit SideTableTransaction(GuardedConnection& db) : m_db(db)
    {
        std::string error;
        m_bOpen = sqlite3_get_autocommit(m_db.Handle()) != 0 && m_db.ExecTrusted("BEGIN", error);
    }
    ~SideTableTransaction()
    {
        std::string error;
        Commit(error);
    }
    SideTableTransaction(const SideTableTransaction&) = delete;
    SideTableTransaction& operator=(const SideTableTransaction&) = delete;

    // False (with the library's message) when the rows could not be committed.
    bool Commit(std::string& error)
    {
        if (!m_bOpen)
            return true;
        m_bOpen = false;
        return sqlite3_get_autocommit(m_db.Handle()) != 0 || m_db.ExecTrusted("COMMIT", error);
    }

private:
    GuardedConnection& m_db;
    bool m_bOpen = false;
};

} // namespace varnel
