#pragma once
// A record (row payload): header size varint, one serial type varint per column, then the values.
// Decodes into typed values as stored; text of a UTF-16 database is carried as UTF-8.
#include "engine/RecoveredRow.h"
#include "engine/v3/PageSource.h"
#include "platform/TextConvert.h" // AppendUtf16AsUtf8 for text values

#include <cstddef>
#include <cstdint>
#include <vector>

namespace varnel::v3 {

struct RecordLayout
{
    int columnCount = 0;
    int rowidColumn = -1; // the INTEGER PRIMARY KEY column: stored as NULL, its value is the rowid
    TextEncoding encoding = TextEncoding::Utf8;
};

enum class RecordFault
{
    None,
    ImpossibleHeader, // header size or a serial type that no sound record can have
    ValueCut,         // a value runs past the bytes present (kept in part when it is text or a blob)
};

struct RecordResult
{
    int decoded = 0;        // values written to row[0 .. decoded)
    bool shortRecord = false; // sound record with fewer columns than the table: the rest take defaults
    RecordFault fault = RecordFault::None;
};

class RecordDecoder
{
public:
    // Decodes payload (size bytes present of declaredLength) into row, which must hold at least
    // layout.columnCount values. Columns beyond the record's own are left for the caller (shortRecord);
    // values beyond the table's columns are not read.
    RecordResult Decode(const std::uint8_t* payload, std::size_t size, std::uint64_t declaredLength,
                        std::int64_t rowid, const RecordLayout& layout, RecoveredRow& row);
    // The serial types the last Decode read: the record's own up to one more than layout.columnCount.
    const std::vector<std::uint64_t>& SerialTypes() const { return m_vSerialTypes; }

private:
    std::vector<std::uint64_t> m_vSerialTypes;
};

} // namespace varnel::v3
