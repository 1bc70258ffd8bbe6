#pragma once
// sqlite_sequence of the source: the library makes its own with the first AUTOINCREMENT table (and
// refuses to have one made by hand), so the recovered (name, seq) pairs are merged into that one after
// the rows are written, and a later insert goes on after the old highest id.
#include "engine/RecoveredRow.h"
#include "process/TableDescriptor.h"

#include <cstdint>
#include <string>
#include <vector>

namespace varnel {

class CMainFrame;
class RepairedDatabase;

bool IsSequenceTable(const TableDescriptor& descriptor);

// Gathers the rows of the source's sqlite_sequence (a small table).
class SequenceRows : public IRowSink
{
public:
    struct Entry
    {
        std::string name;
        std::int64_t seq = 0;
    };
    void OnRow(const RecoveredRow& row) override;
    const std::vector<Entry>& Rows() const { return m_vRows; }

private:
    std::vector<Entry> m_vRows;
};

// For each pair naming a table of the repaired database: seq = max(seq, recovered seq), the name
// inserted only when absent (the table has no key: a plain INSERT would give one name two rows).
void MergeSequenceValues(CMainFrame& host, RepairedDatabase& db, const SequenceRows& rows);

} // namespace varnel
