#pragma once
// Whether a record can be a row of a table: the shapes SQLite itself can have stored in it. A record
// from another table's tree (a damaged root page number, a page reached by mistake) usually breaks one
// of these; a sound row never does. The check runs per record on serial types already read, so it is
// cheap enough for every row of a walk.
#include "engine/v3/StatementAnalysis.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace varnel::v3 {

enum class Affinity { Integer, Text, Blob, Real, Numeric };

// The column affinity SQLite gives a declared type: "INT" anywhere -> INTEGER; else "CHAR", "CLOB" or
// "TEXT" -> TEXT; else "BLOB" or no type -> BLOB; else "REAL", "FLOA" or "DOUB" -> REAL; else NUMERIC.
Affinity AffinityOf(std::u16string_view declaredType);

struct FitColumn
{
    std::u16string declaredType; // the whole declared type text, empty when none
    bool rowidAlias = false;     // INTEGER PRIMARY KEY: the record stores NULL in its place
    int generated = kColumnStored;
};

// A table's columns in declaration order, as its statement declares them.
struct TableShape
{
    std::vector<FitColumn> columns;
    bool strict = false;
    bool withoutRowid = false;
};

class RowFit
{
public:
    // Fits every record: the table's columns are unknown.
    RowFit() = default;
    // recordOrder: for each field of a record, the index of its column among the stored ones (a table
    // without row ids stores its key columns first); empty for declaration order. A table without row
    // ids whose order is not given is held to its field count only.
    explicit RowFit(const TableShape& shape, const std::vector<int>& recordOrder = {});

    bool Known() const { return m_bKnown; }
    // Columns a record stores (all but the virtual generated ones).
    std::size_t StoredColumns() const { return m_nStoredColumns; }

    // True when a record with these serial types (all of its fields, or at least one more than the
    // table stores) can be a row of the table.
    bool Fits(const std::uint64_t* serialTypes, std::size_t fieldCount) const
    {
        if (!m_bKnown)
            return true;
        if (fieldCount > m_nStoredColumns)
            return false;
        for (const Check& check : m_vChecks)
        {
            if (check.field >= fieldCount)
                break;
            if (!Allows(check.rule, serialTypes[check.field]))
                return false;
        }
        return true;
    }
    bool Fits(const std::vector<std::uint64_t>& serialTypes) const
    {
        return Fits(serialTypes.data(), serialTypes.size());
    }

private:
    enum Rule : std::uint8_t
    {
        kAnyValue,
        kNoNumber, // TEXT affinity: numbers are stored as text
        kNullOnly, // the row id alias
    };
    static bool Allows(std::uint8_t rule, std::uint64_t serialType)
    {
        constexpr std::uint64_t kLastNumberType = 9; // 1-6 integers, 7 real, 8 and 9 the constants 0 and 1
        switch (rule)
        {
        case kNoNumber: return serialType == 0 || serialType > kLastNumberType;
        case kNullOnly: return serialType == 0;
        default: return true;
        }
    }

    // The fields that allow less than any value, in field order: most columns take anything, and a
    // record is checked on these alone.
    struct Check
    {
        std::size_t field;
        std::uint8_t rule;
    };
    std::vector<Check> m_vChecks;
    std::size_t m_nStoredColumns = 0;
    bool m_bKnown = false;
};

} // namespace varnel::v3
