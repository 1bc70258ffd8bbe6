#include "engine/v3/RecordKey.h"

#include "engine/GuardedConnection.h"
#include "engine/v3/Varint.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <sqlite3.h>

namespace varnel::v3 {

namespace {

// Serial types from here on store blobs (even) or texts (odd).
constexpr std::uint64_t kFirstBlobType = 12;
// 2^63 is exact in a double; every int64 lies in [-2^63, 2^63).
constexpr double kInt64Bound = 9223372036854775808.0; // 2^63

KeyCollation CollationNamed(const char* name)
{
    // A NULL collation name counts as BINARY; names match regardless of case.
    const std::string text = name ? name : "BINARY";
    std::string upper(text.size(), ' ');
    std::transform(text.begin(), text.end(), upper.begin(), [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    if (upper == "BINARY")
        return KeyCollation::Binary;
    if (upper == "NOCASE")
        return KeyCollation::NoCase;
    if (upper == "RTRIM")
        return KeyCollation::Rtrim;
    // Any other collation cannot be reproduced here; Comparable rejects it.
    return KeyCollation::Unknown;
}

// Big-endian two's complement of n bytes: the all-ones start carries the sign, e.g. the single
// byte 0xFF gives -1.
std::int64_t SignExtended(const std::uint8_t* p, std::size_t n)
{
    std::uint64_t v = (p[0] & 0x80) ? ~std::uint64_t{0} : 0;
    for (std::size_t i = 0; i < n; ++i)
        v = (v << 8) | p[i];
    return static_cast<std::int64_t>(v);
}

// Bytes of the value a serial type stores.
std::uint64_t ValueSize(std::uint64_t type)
{
    // Sizes for serial types 0..11; ReadRecordKey rejects 10 and 11 before using them.
    static constexpr std::uint8_t kSizes[] = {0, 1, 2, 3, 4, 6, 8, 8, 0, 0, 0, 0};
    return type >= kFirstBlobType ? (type - kFirstBlobType) / 2 : kSizes[type];
}

// A real beyond int64 range lies beyond every integer. Otherwise the integer parts decide, and the
// fraction breaks a tie: i = 3 and r = 3.5 give whole 3 and rest 0.5, so -1.
int CompareIntReal(std::int64_t i, double r)
{
    if (r < -kInt64Bound)
        return 1;
    if (r >= kInt64Bound)
        return -1;
    // The cast truncates toward zero, so for r = -3.5, whole is -3 and rest -0.5, which puts i =
    // -3 after r.
    const auto whole = static_cast<std::int64_t>(r);
    if (i != whole)
        return i < whole ? -1 : 1;
    const double rest = r - static_cast<double>(whole);
    return rest > 0 ? -1 : rest < 0 ? 1 : 0;
}

int CompareNumbers(const KeyValue& a, const KeyValue& b)
{
    if (a.isInteger && b.isInteger)
        return a.integer < b.integer ? -1 : a.integer > b.integer ? 1 : 0;
    if (!a.isInteger && !b.isInteger)
        return a.real < b.real ? -1 : a.real > b.real ? 1 : 0;
    // Mixed pairs go through CompareIntReal with the integer first; the sign flips when the real
    // is on the left.
    return a.isInteger ? CompareIntReal(a.integer, b.real) : -CompareIntReal(b.integer, a.real);
}

int CompareBytes(std::string_view a, std::string_view b)
{
    // Equal leading bytes leave it to length: a prefix sorts first.
    const int c = std::memcmp(a.data(), b.data(), std::min(a.size(), b.size()));
    if (c != 0)
        return c < 0 ? -1 : 1;
    return a.size() < b.size() ? -1 : a.size() > b.size() ? 1 : 0;
}

// Folds ASCII letters only, as NOCASE does.
std::string Folded(std::string_view text)
{
    std::string folded(text);
    for (char& c : folded)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c + ('a' - 'A'));
    return folded;
}

// Only trailing spaces are dropped, as RTRIM does.
std::string_view RightTrimmed(std::string_view text)
{
    while (!text.empty() && text.back() == ' ')
        text.remove_suffix(1);
    return text;
}

// The text as its collation compares it, byte by byte.
std::string Collated(std::string_view text, KeyCollation collation)
{
    switch (collation)
    {
    case KeyCollation::NoCase: return Folded(text);
    case KeyCollation::Rtrim: return std::string(RightTrimmed(text));
    default: return std::string(text);
    }
}

} // namespace

bool RecordKeyOrder::Comparable(TextEncoding encoding) const
{
    // No key fields: the text did not compile or gave no primary-key index.
    if (descending.empty())
        return false;
    return std::all_of(collations.begin(), collations.end(), [&](KeyCollation c) {
        // NOCASE and RTRIM are applied byte by byte on ASCII, which holds only for UTF-8 text.
        return c == KeyCollation::Binary || (c != KeyCollation::Unknown && encoding == TextEncoding::Utf8);
    });
}

RecordKeyOrder WithoutRowidKeyOrder(std::string_view createTableSql)
{
    RecordKeyOrder order;
    GuardedConnection db;
    std::string error;
    // The statement runs on an empty private connection; any failure returns an order with no
    // fields.
    if (!db.Open({}, error) || !db.ExecRecovered(createTableSql, RecoveredStatementKind::CreateTable, error))
        return order;
    // origin 'pk' picks the primary-key index; key = 1 drops its non-key columns; seqno keeps key
    // order.
    sqlite3_stmt* stmt = db.PrepareTrusted(
        "SELECT x.desc, x.coll FROM pragma_index_list(?1) AS l, pragma_index_xinfo(l.name) AS x "
        "WHERE l.origin = 'pk' AND x.key = 1 ORDER BY x.seqno",
        error);
    if (!stmt)
        return order;
    // The name recorded by the connection, not one parsed from the text.
    const std::string& table = db.LastCreatedTable();
    // SQLITE_TRANSIENT has SQLite copy the name.
    sqlite3_bind_text(stmt, 1, table.data(), static_cast<int>(table.size()), SQLITE_TRANSIENT);
    while (sqlite3_step(stmt) == SQLITE_ROW)
    {
        order.descending.push_back(sqlite3_column_int(stmt, 0) != 0);
        order.collations.push_back(CollationNamed(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 1))));
    }
    sqlite3_finalize(stmt);
    return order;
}

bool ReadRecordKey(const std::uint8_t* record, std::size_t size, const RecordKeyOrder& order, RecordKey& key)
{
    const std::size_t fields = order.Fields();
    key.clear();
    const std::uint8_t* end = record + size;
    std::uint64_t headerSize = 0;
    std::size_t n = ReadVarint(record, end, headerSize);
    // The header must lie within size and be no shorter than its own size varint.
    if (n == 0 || headerSize > size || headerSize < n)
        return false;
    const std::uint8_t* type = record + n;
    const std::uint8_t* headerEnd = record + headerSize;
    const std::uint8_t* body = headerEnd;
    while (key.size() < fields)
    {
        std::uint64_t serial = 0;
        // Each key field needs its serial type inside the header; reserved types 10 and 11 fail
        // the read.
        if (type >= headerEnd || (n = ReadVarint(type, headerEnd, serial)) == 0 || serial == 10 || serial == 11)
            return false;
        type += n;
        const std::uint64_t length = ValueSize(serial);
        // The value must fit in the bytes left after the header and earlier values.
        if (length > static_cast<std::uint64_t>(end - body))
            return false;
        KeyValue value;
        // Classes are numbered in the order they sort: NULL, number, text, blob.
        if (serial == 0)
            value.storageClass = 0;
        else if (serial <= 6 || serial == 8 || serial == 9)
        {
            value.storageClass = 1;
            value.isInteger = true;
            // Types 8 and 9 are the constants 0 and 1 and take no body bytes.
            value.integer = serial == 8 ? 0 : serial == 9 ? 1 : SignExtended(body, static_cast<std::size_t>(length));
        }
        else if (serial == 7)
        {
            value.storageClass = 1;
            const auto bits = static_cast<std::uint64_t>(SignExtended(body, 8));
            std::memcpy(&value.real, &bits, sizeof value.real);
        }
        else
        {
            value.storageClass = serial % 2 == 0 ? 3 : 2;
            const std::string_view bytes(reinterpret_cast<const char*>(body), static_cast<std::size_t>(length));
            // Text takes the field's collation form here, so comparison is plain bytes; blobs stay
            // raw.
            value.bytes = value.storageClass == 2 ? Collated(bytes, order.collations[key.size()]) : std::string(bytes);
        }
        body += length;
        key.push_back(std::move(value));
    }
    return true;
}

int CompareRecordKeys(const RecordKey& a, const RecordKey& b, const RecordKeyOrder& order)
{
    // Only fields both keys hold are compared, so a key equals any key it is a prefix of.
    const std::size_t fields = std::min({a.size(), b.size(), order.Fields()});
    for (std::size_t i = 0; i < fields; ++i)
    {
        int c = 0;
        // Different classes sort by class number alone, whatever the values.
        if (a[i].storageClass != b[i].storageClass)
            c = a[i].storageClass < b[i].storageClass ? -1 : 1;
        else if (a[i].storageClass == 1)
            c = CompareNumbers(a[i], b[i]);
        else if (a[i].storageClass >= 2)
            c = CompareBytes(a[i].bytes, b[i].bytes);
        if (c != 0)
            return order.descending[i] ? -c : c;
    }
    return 0;
}

} // namespace varnel::v3
