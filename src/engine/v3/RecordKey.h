#pragma once
// The key of a row of a table without row ids: the first fields of its record (the primary key
// columns), ordered as the library orders them in the table's tree (storage class, then value; text
// by the column's collation; a DESC column reversed). Used to tell whether an orphaned page's rows lie
// in a key range the tree lost and whether the table has one of their keys already.
#include "engine/v3/PageSource.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace varnel::v3 {

enum class KeyCollation : std::uint8_t { Binary, NoCase, Rtrim, Unknown };

struct RecordKeyOrder
{
    std::vector<bool> descending;          // per key field
    std::vector<KeyCollation> collations;  // per key field
    std::size_t Fields() const { return descending.size(); }
    // Every key field can be compared (only the built-in collations are known; those other than
    // BINARY only for UTF-8 texts).
    bool Comparable(TextEncoding encoding) const;
};

// The key order of the table without row ids createTableSql makes (compiled on a private in-memory
// connection under the guard); no fields when the text does not compile.
RecordKeyOrder WithoutRowidKeyOrder(std::string_view createTableSql);

struct KeyValue
{
    std::uint8_t storageClass = 0; // 0 NULL, 1 number, 2 text, 3 blob
    bool isInteger = false;
    std::int64_t integer = 0;
    double real = 0;
    std::string bytes;             // blob, or text as its collation compares it
};
using RecordKey = std::vector<KeyValue>;

// The key fields of the record (header and body within size bytes), texts already put in their
// collation's form; false when they do not decode within them.
bool ReadRecordKey(const std::uint8_t* record, std::size_t size, const RecordKeyOrder& order, RecordKey& key);

// <0, 0, >0 as a is ordered before, with, after b in the table's tree.
int CompareRecordKeys(const RecordKey& a, const RecordKey& b, const RecordKeyOrder& order);

} // namespace varnel::v3
