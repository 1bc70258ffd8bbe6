#pragma once
// sqlite_sequence of the source: the library makes its own with the first AUTOINCREMENT table (and
// refuses to have one made by hand), so the recovered (name, seq) pairs are merged into that one after
// the rows are written, and a later insert goes on after the old highest id.
#include "engine/RecoveredRow.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace varnel {

class GuardedConnection;

// descriptorName: the table's name as its descriptor holds it (quotes and blanks allowed).
bool IsSequenceTable(const std::u16string& descriptorName);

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
void MergeSequenceValues(GuardedConnection& connection, const SequenceRows& rows,
                         const std::function<void(const std::u16string&)>& logLine);

} // namespace varnel
