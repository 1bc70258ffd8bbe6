/*
 * Finds the SQL text of one schema-table row and the facts needed to judge it. ExtractSchemaText
 * walks the record header's serial types, and when five fields fit inside the payload it records
 * the root-page field, the type, name and table-name texts, and whether the record is laid out
 * exactly as written. It returns the fifth field when that is a non-empty text (Column form);
 * otherwise it returns every byte after the header (Body form). ReadSchemaText first gathers the
 * whole cell payload, and only a complete payload reaches ExtractSchemaText. ReadSchemaTextW runs
 * the narrow read and converts only the text to UTF-16.
 */
#include "engine/v3/SchemaText.h"

#include "engine/v3/BigEndian.h"
#include "engine/v3/Varint.h"

#include <vector>

namespace varnel {

using namespace sqlite3fmt;

namespace {

constexpr std::uint64_t kNullType = 0;
constexpr std::uint64_t kFirstTextSerialType = 13; // odd serial types from 13 on are texts
constexpr std::uint64_t kConstantZero = 8;
constexpr std::uint64_t kConstantOne = 9;
constexpr std::uint64_t kFirstReservedSerialType = 10;

// Bytes a value of serial type st occupies in the record body; false for the reserved types 10 and 11.
bool SerialTypeSize(std::uint64_t st, std::uint64_t& size)
{
    // Sizes for serial types 0 to 9: NULL, integers of 1, 2, 3, 4, 6 and 8 bytes, an 8-byte float,
    // and the constants 0 and 1 (types 8 and 9), which take no body bytes.
    static constexpr std::uint8_t kFixed[] = {0, 1, 2, 3, 4, 6, 8, 8, 0, 0};
    // From type 12 on, texts and blobs take (st - 12) / 2 bytes: type 25 is a 6-byte text, type 24
    // a 6-byte blob, and type 13 an empty text.
    if (st < kFirstReservedSerialType)
        size = kFixed[st];
    else if (st >= 12)
        size = (st - 12) / 2;
    else
        return false;
    return true;
}

// The integer value of an integer serial type (1-6, 8, 9) at p; false for any other type.
bool IntegerValue(std::uint64_t st, const std::uint8_t* p, std::uint64_t size, std::int64_t& value)
{
    if (st == kConstantZero || st == kConstantOne)
    {
        value = st == kConstantOne ? 1 : 0;
        return true;
    }
    if (st < 1 || st > 6)
        return false;
    // Types 1 to 6 are signed big-endian integers whose width SerialTypeSize gave, so size here is
    // 1, 2, 3, 4, 6 or 8.
    value = v3::ReadSignedBE(p, static_cast<unsigned>(size));
    return true;
}

bool IsText(std::uint64_t st) { return st >= kFirstTextSerialType && st % 2 == 1; }

std::uint32_t AsRootPage(std::int64_t value)
{
    // A root page must fit an unsigned 32-bit value; a field of -1 or 2^32 becomes 0, a number no
    // page has.
    return value >= 0 && value <= static_cast<std::int64_t>(UINT32_MAX) ? static_cast<std::uint32_t>(value) : 0;
}

} // namespace

bool ExtractSchemaText(std::string_view payload, std::int64_t rowid, SchemaText<std::string>& out)
{
    const auto* p = reinterpret_cast<const std::uint8_t*>(payload.data());
    const std::size_t size = payload.size();
    out.text.clear();
    // The row id is the root page unless an integer root field replaces it below; only its low 32
    // bits are kept.
    out.rootPage = static_cast<std::uint32_t>(rowid);
    out.rootField = 0;
    out.recordClean = false;
    out.typeField.clear(), out.nameField.clear(), out.tableField.clear();

    std::uint64_t headerSize = 0;
    const std::size_t used = ReadVarint(p, size, headerSize);
    // The header-size varint must parse, must count at least its own bytes, and must end inside
    // the payload. For example, a size of 6 read from 1 byte of a 40-byte payload fits.
    const bool headerFits = used != 0 && headerSize >= used && headerSize <= size;

    // Column form: walk the serial types and the values they describe.
    if (headerFits)
    {
        std::vector<std::uint64_t> types;
        std::size_t at = used;
        // At most five serial types are read; a varint that runs past the header ends the walk
        // with fewer.
        while (at < headerSize && types.size() < kSchemaColumnCount)
        {
            std::uint64_t st = 0;
            const std::size_t n = ReadVarint(p + at, headerSize - at, st);
            if (n == 0)
                break;
            types.push_back(st);
            at += n;
        }
        std::uint64_t valueAt = headerSize;
        bool sane = types.size() == kSchemaColumnCount;
        std::uint64_t sizes[kSchemaColumnCount] = {};
        std::uint64_t starts[kSchemaColumnCount] = {};
        for (int c = 0; sane && c < kSchemaColumnCount; ++c)
        {
            // valueAt never exceeds size: it starts at headerSize and grows only by a size already
            // checked against size - valueAt, so the subtraction cannot wrap. A column whose bytes
            // would run past the payload ends the walk.
            sane = SerialTypeSize(types[c], sizes[c]) && sizes[c] <= size - valueAt;
            starts[c] = valueAt;
            valueAt += sane ? sizes[c] : 0;
        }
        if (sane)
        {
            // The other fields, for telling whose root page this is and whether the record is intact:
            // exactly five fields of the types the library writes (the SQL text NULL for an automatic
            // index), filling the payload.
            std::int64_t root = 0;
            const std::uint64_t rootType = types[kSchemaColumnRootPage];
            const bool rootRead = IntegerValue(rootType, p + starts[kSchemaColumnRootPage],
                                               sizes[kSchemaColumnRootPage], root);
            out.rootField = rootRead ? AsRootPage(root) : 0;
            // at == headerSize means the header held exactly five serial types, and valueAt ==
            // size means the values fill the payload with nothing after them.
            out.recordClean = at == headerSize && valueAt == size && IsText(types[kSchemaColumnType]) &&
                              IsText(types[kSchemaColumnName]) && IsText(types[kSchemaColumnTable]) &&
                              rootType >= 1 && rootType <= 6 &&
                              (IsText(types[kSchemaColumnSql]) || types[kSchemaColumnSql] == kNullType);
            const auto field = [&](int c) {
                return IsText(types[c]) ? std::string(payload.substr(starts[c], sizes[c])) : std::string();
            };
            out.typeField = field(kSchemaColumnType);
            out.nameField = field(kSchemaColumnName);
            out.tableField = field(kSchemaColumnTable);
            // A NULL or empty (type 13) SQL field skips the Column form and goes to the Body form
            // below; the fields read above stay set.
            if (IsText(types[kSchemaColumnSql]) && sizes[kSchemaColumnSql] > 0)
            {
                out.text.assign(payload.substr(starts[kSchemaColumnSql], sizes[kSchemaColumnSql]));
                // An integer root field becomes rootPage even when AsRootPage turned it into 0.
                if (rootRead)
                    out.rootPage = out.rootField;
                out.form = SchemaTextForm::Column;
                return true;
            }
        }
    }

    // Body form: everything after the record header (the whole payload when the header is unusable).
    const std::size_t bodyAt = headerFits ? static_cast<std::size_t>(headerSize) : 0;
    out.text.assign(payload.substr(bodyAt));
    out.form = SchemaTextForm::Body;
    // False only when no byte follows the header.
    return !out.text.empty();
}

bool ReadSchemaText(v3::PageSource& pages, std::uint64_t page, const std::uint8_t* pageBytes,
                    std::uint32_t cellOffset, SchemaText<std::string>& out)
{
    WholeCellPayload cell;
    out.status = ReadWholeCellPayload(pages, page, pageBytes, cellOffset, cell);
    // A payload that could not be read whole gives no text; out's other fields keep what they held
    // before the call.
    if (out.status != PayloadStatus::Complete)
    {
        out.text.clear();
        return false;
    }
    return ExtractSchemaText(cell.payload, cell.rowid, out);
}

bool ReadSchemaTextW(v3::PageSource& pages, std::uint64_t page, const std::uint8_t* pageBytes,
                     std::uint32_t cellOffset, bool bigEndian, SchemaText<std::u16string>& out)
{
    SchemaText<std::string> narrow;
    const bool found = ReadSchemaText(pages, page, pageBytes, cellOffset, narrow);
    out.status = narrow.status;
    out.rootPage = narrow.rootPage;
    out.form = narrow.form;
    out.rootField = narrow.rootField;
    out.recordClean = narrow.recordClean;
    out.typeField = std::move(narrow.typeField);
    out.nameField = std::move(narrow.nameField);
    out.tableField = std::move(narrow.tableField);
    // Only the text is converted, in the byte order given; typeField, nameField and tableField
    // stay in the file's bytes.
    out.text = found ? DecodeUtf16Units(narrow.text, bigEndian) : std::u16string();
    return !out.text.empty();
}

} // namespace varnel
