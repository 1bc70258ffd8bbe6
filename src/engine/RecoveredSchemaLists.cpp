/*
 * Turns a RecoveredSchema into the flat lists the program asks for, each indexed like the schema
 * vector it comes from. ListOf maps each entry through an accessor, in order, after reserving
 * space. Narrow and Wide pick the statement texts and return an empty list when textsFromUtf16
 * names the other width, so only one list of each narrow/W pair is filled. Table descriptors,
 * create statements and column types are UTF-16 whatever the source's width.
 */
#include "engine/RecoveredSchemaLists.h"

#include "platform/TextConvert.h"

namespace varnel {

namespace {

// The result has one element per entry in the same order, so position n still names the schema's
// entry n.
template <class Entry, class Out, class Field> std::vector<Out> ListOf(const std::vector<Entry>& entries, Field field)
{
    std::vector<Out> out;
    out.reserve(entries.size());
    for (const Entry& entry : entries)
        out.push_back(field(entry));
    return out;
}

template <class Entry> std::vector<std::string> Narrow(const RecoveredSchema& schema, const std::vector<Entry>& entries)
{
    // A UTF-16 source's texts go to the W lists instead, leaving this one empty.
    if (schema.textsFromUtf16)
        return {};
    return ListOf<Entry, std::string>(entries, [](const Entry& e) { return e.statement; });
}

template <class Entry> std::vector<std::u16string> Wide(const RecoveredSchema& schema, const std::vector<Entry>& entries)
{
    if (!schema.textsFromUtf16)
        return {};
    // Statements are held in UTF-8 and converted back to UTF-16 on every call.
    return ListOf<Entry, std::u16string>(entries, [](const Entry& e) { return Utf8ToUtf16(e.statement); });
}

} // namespace

std::vector<std::u16string> TableDescriptors(const RecoveredSchema& schema)
{
    return ListOf<RecoveredTable, std::u16string>(schema.tables, TableDescriptorOf);
}

std::vector<std::u16string> CreateStatements(const RecoveredSchema& schema)
{
    // generatedCreate is taken as stored, including any replacement the mapping dialog made.
    return ListOf<RecoveredTable, std::u16string>(schema.tables,
                                                  [](const RecoveredTable& t) { return Utf8ToUtf16(t.generatedCreate); });
}

std::vector<std::vector<std::u16string>> ColumnTypes(const RecoveredSchema& schema)
{
    // One inner list per table and one mapped type per column, in column order; a table without
    // columns gives an empty inner list.
    return ListOf<RecoveredTable, std::vector<std::u16string>>(schema.tables, [](const RecoveredTable& t) {
        return ListOf<RecoveredColumn, std::u16string>(t.columns,
                                                       [](const RecoveredColumn& c) { return Utf8ToUtf16(c.mappedType); });
    });
}

std::vector<std::string> RecordTexts(const RecoveredSchema& schema)
{
    // A UTF-8 source gets a copy of the texts as read.
    return schema.textsFromUtf16 ? std::vector<std::string>{} : schema.recordTexts;
}

std::vector<std::u16string> RecordTextsW(const RecoveredSchema& schema)
{
    if (!schema.textsFromUtf16)
        return {};
    // Each stored UTF-8 text is converted back to UTF-16 here.
    return ListOf<std::string, std::u16string>(schema.recordTexts, [](const std::string& t) { return Utf8ToUtf16(t); });
}

std::vector<std::string> TableSql(const RecoveredSchema& schema) { return Narrow(schema, schema.tables); }
std::vector<std::string> IndexSql(const RecoveredSchema& schema) { return Narrow(schema, schema.indexes); }
std::vector<std::string> ViewSql(const RecoveredSchema& schema) { return Narrow(schema, schema.views); }
std::vector<std::string> TriggerSql(const RecoveredSchema& schema) { return Narrow(schema, schema.triggers); }
std::vector<std::u16string> TableSqlW(const RecoveredSchema& schema) { return Wide(schema, schema.tables); }
std::vector<std::u16string> IndexSqlW(const RecoveredSchema& schema) { return Wide(schema, schema.indexes); }
std::vector<std::u16string> ViewSqlW(const RecoveredSchema& schema) { return Wide(schema, schema.views); }
std::vector<std::u16string> TriggerSqlW(const RecoveredSchema& schema) { return Wide(schema, schema.triggers); }

} // namespace varnel
