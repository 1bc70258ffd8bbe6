#pragma once
// The SQL text of one row of the schema table, read straight from its leaf cell.
#include "engine/v3/Payload.h"
#include "platform/TextConvert.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace varnel {

enum class SchemaTextForm
{
    Column, // the record's fifth column, the SQL text
    Body    // the whole record body: the row has no SQL text (automatic index) or its header is damaged
};

template <class S> struct SchemaText
{
    S text;                    // bytes (UTF-8 file) or UTF-16 code units
    std::uint32_t rootPage = 0; // the row's root-page column, or its row id when that column holds no integer
    SchemaTextForm form = SchemaTextForm::Column;
    PayloadStatus status = PayloadStatus::Complete;
    // When the record has five readable fields: whether it is as the library writes it (type, name and
    // table name texts, an integer root page, the SQL text or NULL; nothing more), its root-page field
    // (0 when not an integer) and its first three texts as stored (bytes in the file's encoding; empty
    // when not a text).
    bool recordClean = false;
    std::uint32_t rootField = 0;
    std::string typeField, nameField, tableField;
};

// Picks the text out of a complete schema-row payload. False when it gives no byte of text.
bool ExtractSchemaText(std::string_view payload, std::int64_t rowid, SchemaText<std::string>& out);

// Reads the text of the schema row in the leaf cell at cellOffset of page (pageBytes: the page as read).
// False when there is no text: out.status tells why when the cell itself could not be read.
bool ReadSchemaText(v3::PageSource& pages, std::uint64_t page, const std::uint8_t* pageBytes,
                    std::uint32_t cellOffset, SchemaText<std::string>& out);
// The same for a UTF-16 file; the text comes back as code units.
bool ReadSchemaTextW(v3::PageSource& pages, std::uint64_t page, const std::uint8_t* pageBytes,
                     std::uint32_t cellOffset, bool bigEndian, SchemaText<std::u16string>& out);

} // namespace varnel
