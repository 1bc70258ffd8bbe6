#pragma once
// One decoded row as typed values, the common currency of both engines: the records list shows it,
// and while a repaired database is written the writer stores it with the same types.
#include "engine/LargeValue.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace varnel {

struct RecoveredValue
{
    enum class Kind { Null, Integer, Real, Text, Blob };
    Kind kind = Kind::Null;
    std::int64_t integer = 0;
    double real = 0.0;
    std::string bytes; // Text: UTF-8; Blob: the raw bytes
    // Set for a blob too large to hold: bytes is then empty and the value is read from here.
    std::shared_ptr<LargeValueSource> large;

    static RecoveredValue Null() { return {}; }
    static RecoveredValue Integer(std::int64_t v) { RecoveredValue r; r.kind = Kind::Integer; r.integer = v; return r; }
    static RecoveredValue Real(double v) { RecoveredValue r; r.kind = Kind::Real; r.real = v; return r; }
    static RecoveredValue Text(std::string utf8) { RecoveredValue r; r.kind = Kind::Text; r.bytes = std::move(utf8); return r; }
    static RecoveredValue Blob(std::string raw) { RecoveredValue r; r.kind = Kind::Blob; r.bytes = std::move(raw); return r; }
};

using RecoveredRow = std::vector<RecoveredValue>;

bool HasLargeValue(const RecoveredRow& row);
// Reads every large value of row into its bytes (for consumers that need the value whole); false when
// one could not be read (its bytes then hold what was read).
bool ReadLargeValues(RecoveredRow& row);
bool ReadLargeValue(RecoveredValue& value);

// Shortest text that reads back as the same double (1e-10 stays 1e-10, 0.1 stays 0.1).
std::string FormatReal(double value);
// Text of a value in the records list: numbers printed, text as stored (apostrophes not doubled),
// "< Blob Data >" for a blob, empty for NULL.
std::u16string DisplayText(const RecoveredValue& value);

// Receives the rows of a table while the repaired database is written.
class IRowSink
{
public:
    virtual ~IRowSink() = default;
    virtual void OnRow(const RecoveredRow& row) = 0;
};

} // namespace varnel
