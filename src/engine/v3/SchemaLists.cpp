#include "engine/v3/SchemaLists.h"

#include "engine/PrimaryKeyMarker.h"
#include "engine/sql/SqlText.h"
#include "engine/v3/sqlite_ver3.h"
#include "platform/TextConvert.h"
#include "engine/EngineHost.h"

namespace varnel {

namespace {

constexpr std::u16string_view kDefaultType = u"TEXT";
// A virtual table has no B-tree of its own; the schema table gives it root page 0 as well.
constexpr std::uint32_t kVirtualTableRootPage = 0;

// A text of the file as the typed schema keeps it: UTF-8 bytes as read, UTF-16 converted.
std::string SchemaText(const std::string& text) { return text; }
std::string SchemaText(const std::u16string& text) { return Utf16ToUtf8(text); }

// Whether the texts are a UTF-16 file's.
template <class C> constexpr bool kWide = std::is_same_v<C, char16_t>;

std::u16string Trimmed(std::u16string_view text)
{
    std::size_t begin = 0, end = text.size();
    while (begin < end && sqltext::IsSpace(text[begin]))
        ++begin;
    while (end > begin && sqltext::IsSpace(text[end - 1]))
        --end;
    return std::u16string(text.substr(begin, end - begin));
}

// Declared type -> the type of the vocabulary the generated statement and the mapping dialog use.
std::u16string OutputType(sqlite_ver3& engine, const std::u16string& typeWord)
{
    if (typeWord.empty())
        return std::u16string(kDefaultType);
    std::u16string mapped = engine.MapColumnType(typeWord);
    if (!engine.IsKnownColumnType(mapped))
        return std::u16string(kDefaultType);
    return Trimmed(mapped);
}

struct TableNames
{
    std::u16string descriptorName; // as the descriptor and the log lines hold it
    std::u16string statementName;  // as the generated statement names it
};

template <class C> TableNames NamesOf(const std::basic_string<C>& namePartText)
{
    const std::u16string namePart = WidenStatementText(std::basic_string_view<C>(namePartText));
    if constexpr (kWide<C>)
    {
        // The UTF-16 form: the name followed by exactly one blank.
        const std::u16string name = Trimmed(namePart);
        return {name + u" ", name};
    }
    // The name part keeps the blanks that stood before "(": "t (" gives "t ".
    return {namePart, namePart};
}

// The "Table <name> is found" log line: the UTF-16 form logs one more blank after the name.
template <class C> std::u16string TableFoundLine(const std::u16string& descriptorName)
{
    if constexpr (kWide<C>)
        return u"Table " + descriptorName + u" is found";
    const bool blankAfterName = !descriptorName.empty() && descriptorName.back() == u' ';
    return u"Table " + descriptorName + (blankAfterName ? u"" : u" ") + u"is found";
}

// The typed table and its entry in the engine's per-table lists (they stay parallel); module is empty for a table with its own rows.
template <class C>
void AppendTableLists(sqlite_ver3& e, const TableAnalysis<C>& table, std::uint32_t rootPage, const TableNames& names,
                      const std::string& module, bool schemaRecordIntact)
{
    const std::u16string& descriptorName = names.descriptorName;
    const std::u16string& statementName = names.statementName;
    const std::u16string cleanName = e.CleanColumnName(statementName);
    std::u16string statement =
        cleanName.empty() ? u"create Table " + statementName + u" ( " : u"create Table [" + cleanName + u"] ( ";
    const std::u16string separator = kWide<C> ? u" , " : u", ";
    v3::TableShape shape;
    shape.strict = table.strict;
    shape.withoutRowid = table.withoutRowid;
    RecoveredTable typed;
    typed.name = Utf16ToUtf8(descriptorName);
    typed.rootPage = rootPage;
    typed.statement = SchemaText(table.tableText);
    typed.fullStatement = SchemaText(table.fullText);
    typed.withoutRowid = table.withoutRowid;
    typed.module = module;
    e.m_vCurrentTypes.clear();
    for (std::size_t i = 0; i < table.columns.size(); ++i)
    {
        const AnalysedColumn& column = table.columns[i];
        const std::u16string type = OutputType(e, column.typeWord);
        statement += (i > 0 ? separator : u"") + u"[" + e.CleanColumnName(column.name) + u"] " + type;
        e.m_vCurrentTypes.push_back(type);
        shape.columns.push_back({column.declaredType, column.rowidAlias, column.generated});
        typed.columns.push_back({Utf16ToUtf8(column.name), Utf16ToUtf8(column.declaredType), Utf16ToUtf8(type),
                                 Utf16ToUtf8(column.defaultText), static_cast<GeneratedKind>(column.generated),
                                 column.rowidAlias});
    }
    statement += u" )";
    typed.generatedCreate = Utf16ToUtf8(statement);
    e.m_schema.tables.push_back(std::move(typed));
    e.m_vCurrentTypes.clear();
    e.m_vTableShapes.push_back(std::move(shape));
    e.m_vSchemaRecordIntact.push_back(schemaRecordIntact);
    e.m_vTreeNotOwned.emplace_back();
}

} // namespace

template <class C>
void AppendTable(sqlite_ver3& e, EngineHost& host, const TableAnalysis<C>& table, std::uint32_t rootPage,
                 bool schemaRecordIntact)
{
    const TableNames names = NamesOf(table.namePart);
    host.AppendLogLine(TableFoundLine<C>(names.descriptorName));
    AppendTableLists(e, table, rootPage, names, {}, schemaRecordIntact);
}

template <class C> void AppendVirtualTable(sqlite_ver3& e, EngineHost& host, const VirtualTableAnalysis<C>& table)
{
    const TableNames names = NamesOf(table.namePart);
    host.AppendLogLine(u"Virtual table " + Trimmed(names.descriptorName) + u" (module " + table.module + u") is found");
    TableAnalysis<C> lists;
    lists.result = AnalysisResult::Done;
    lists.namePart = table.namePart;
    lists.tableText = table.statement;
    lists.fullText = table.fullText;
    lists.columns = table.columns;
    // The module's name stands in for a lost one: an empty entry would mark a table with its own rows.
    const std::string module = Utf16ToUtf8(table.module);
    AppendTableLists(e, lists, kVirtualTableRootPage, names, module.empty() ? std::string("?") : module, true);
}

template <class C> void AppendIndex(sqlite_ver3& e, EngineHost& host, const IndexAnalysis<C>& index, bool unique)
{
    if (!unique)
    {
        const std::u16string name = WidenStatementText(std::basic_string_view<C>(index.name));
        host.AppendLogLine((kWide<C> ? u"Index " : u"INDEX ") + name + u" is found");
    }
    for (const std::basic_string<C>& entry : index.entries)
        e.m_schema.indexes.push_back({SchemaText(index.name), SchemaText(entry), SchemaText(index.fullText)});
}

template <class C> void AppendView(sqlite_ver3& e, std::basic_string<C> text)
{
    e.m_schema.views.push_back({SchemaText(text)});
}

template <class C> void AppendTrigger(sqlite_ver3& e, std::basic_string<C> text)
{
    e.m_schema.triggers.push_back({SchemaText(text)});
}

template void AppendTable<char>(sqlite_ver3&, EngineHost&, const TableAnalysis<char>&, std::uint32_t, bool);
template void AppendTable<char16_t>(sqlite_ver3&, EngineHost&, const TableAnalysis<char16_t>&, std::uint32_t,
                                    bool);
template void AppendVirtualTable<char>(sqlite_ver3&, EngineHost&, const VirtualTableAnalysis<char>&);
template void AppendVirtualTable<char16_t>(sqlite_ver3&, EngineHost&, const VirtualTableAnalysis<char16_t>&);
template void AppendIndex<char>(sqlite_ver3&, EngineHost&, const IndexAnalysis<char>&, bool);
template void AppendIndex<char16_t>(sqlite_ver3&, EngineHost&, const IndexAnalysis<char16_t>&, bool);
template void AppendView<char>(sqlite_ver3&, std::string);
template void AppendView<char16_t>(sqlite_ver3&, std::u16string);
template void AppendTrigger<char>(sqlite_ver3&, std::string);
template void AppendTrigger<char16_t>(sqlite_ver3&, std::u16string);

} // namespace varnel
