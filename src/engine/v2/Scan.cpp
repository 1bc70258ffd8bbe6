// Scan of a SQLite 2.1 file: the master table's walk and statement analysis into the lists.
#include "engine/v2/Sqlite2Btree.h"
#include "engine/v2/Sqlite2Record.h"
#include "engine/v2/Sqlite2Statements.h"
#include "engine/v2/sqlite_ver2.h"
#include "platform/TextConvert.h"
#include "engine/EngineHost.h"

namespace varnel {
namespace {

// A decoded master record must have exactly these five values; with any other count the record is
// searched whole.
constexpr std::size_t kMasterColumns = 5; // type, name, table name, root page, statement text
constexpr std::size_t kMasterSqlColumn = 4;

// Drops blanks, tabs and line ends at both ends, so " INTEGER\n" gives "INTEGER" and an all-blank
// text gives an empty one.
std::u16string Trimmed(const std::u16string& text)
{
    const auto blank = [](char16_t c) { return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n'; };
    std::size_t begin = 0, end = text.size();
    while (begin < end && blank(text[begin]))
        ++begin;
    while (end > begin && blank(text[end - 1]))
        --end;
    return text.substr(begin, end - begin);
}

} // namespace

// Each caller gets its own page reader over the host's file, starting at the layout's header
// offset; the result is null when the host is detached or has no reader.
std::unique_ptr<v2::Sqlite2Pages> sqlite_ver2::OpenPages() const
{
    if (!m_host.IsAttached() || !m_host.m_layout.m_pReader)
        return nullptr;
    return std::make_unique<v2::Sqlite2Pages>(*m_host.m_layout.m_pReader, m_host.m_layout.m_nHeaderOffset);
}

void sqlite_ver2::LogDamage(std::uint64_t page, const std::u16string& text)
{
    m_host.ReportDamage(page, text);
}

void sqlite_ver2::ScanFile(std::u16string)
{
    const std::unique_ptr<v2::Sqlite2Pages> pages = OpenPages();
    if (!pages)
        return;
    // A file too short to reach the schema still sets m_bObjectsListed, as a finished scan does,
    // and returns with an empty schema.
    if (pages->DatabaseBytes() < static_cast<std::uint64_t>(v2::kMinPagesForSchema) * v2::kPageSize)
    {
        m_host.AppendLogLine(u"The file ends before its second page, where the schema starts: no object can be read.");
        m_bObjectsListed = true;
        return;
    }
    v2::WalkBtree(
        *pages, v2::kMasterRootPage,
        [&](const v2::PageImage& page, std::uint32_t offset, const v2::CellHeader& header) {
            const v2::Payload payload = v2::ReadCellPayload(*pages, page, offset, header);
            // An incomplete record is still analysed; only a payload longer than the row key
            // reaches ReadSchemaRecord, with the key cut off.
            if (!payload.complete)
                LogDamage(page.number, u"Page " + ToU16(page.number) + u": the schema record at offset " + ToU16(offset) +
                          u" is incomplete; it is read as far as it goes.");
            if (payload.bytes.size() > v2::kRowKeySize)
                ReadSchemaRecord(std::string_view(payload.bytes).substr(v2::kRowKeySize), header.dataSize);
            return true;
        },
        [this](std::uint32_t page, const std::u16string& text) { LogDamage(page, text); });
    m_bObjectsListed = true;
}

void sqlite_ver2::ReadSchemaRecord(std::string_view record, std::size_t dataSize)
{
    // The statement is searched in the record's statement text when the record decodes, so that a name
    // field cannot be taken for a statement; a damaged record is searched whole.
    std::string_view text = record;
    std::size_t from = 0;
    const v2::RecordValues values = v2::SplitRecord(record, dataSize);
    // When the SQL value is present, from is its offset in the record and text ends with it. The
    // search therefore cannot start in the earlier fields or run past the statement.
    if (!values.damaged && values.values.size() == kMasterColumns && values.values[kMasterSqlColumn])
    {
        const std::string_view sql = *values.values[kMasterSqlColumn];
        from = static_cast<std::size_t>(sql.data() - record.data());
        text = record.substr(0, from + sql.size());
    }
    const StatementMatch found = v2::RecognizeStatement(text, from);
    if (found.kind == StatementKind::None)
        return;
    std::string_view statement = text.substr(found.keywordPos);
    // The statement ends at the first NUL byte, or at the end of text when there is none.
    statement = statement.substr(0, statement.find('\0'));

    // Every recognised statement is counted and gets an m_vRootPages entry, including Skipped ones
    // and tables that fail analysis, so both stay in step. Only tables and indexes read a root
    // page; the others get 0.
    ++m_nDdlCount;
    const bool hasRoot = found.kind == StatementKind::Table || found.kind == StatementKind::Index ||
                         found.kind == StatementKind::UniqueIndex;
    const std::uint32_t rootPage = hasRoot ? v2::RootPageBefore(text, found.keywordPos) : 0;
    m_vRootPages.push_back(rootPage);
    // Automatic indexes are counted, but their text is not kept.
    if (found.kind != StatementKind::Skipped)
        m_schema.recordTexts.emplace_back(statement);

    switch (found.kind)
    {
    case StatementKind::Table:
        AddTable(statement, rootPage);
        break;
    case StatementKind::Index:
    case StatementKind::UniqueIndex:
        AddIndex(statement, found.kind == StatementKind::UniqueIndex);
        break;
    case StatementKind::View:
        m_schema.views.push_back({std::string(statement)});
        break;
    case StatementKind::Trigger:
        m_schema.triggers.push_back({std::string(statement)});
        break;
    case StatementKind::Skipped:
    case StatementKind::VirtualTable: // folded into Skipped by RecognizeStatement
    case StatementKind::None:
        break;
    }
}

void sqlite_ver2::AddTable(std::string_view statement, std::uint32_t rootPage)
{
    // A statement the analysis rejects adds no table, though it was already counted above.
    const std::optional<v2::TableDefinition> table = v2::AnalyzeCreateTable(statement);
    if (!table)
        return;
    const std::u16string name = Utf8ToUtf16(table->name);
    m_host.AppendLogLine(u"Table " + name + u" is found");

    RecoveredTable typed;
    typed.name = table->name;
    typed.rootPage = rootPage;
    typed.statement = table->statement;
    // Builds the create text in the form "create Table [t] ( [a] type , [b] type )", with each
    // name cleaned and bracketed.
    std::u16string create = u"create Table [" + CleanColumnName(name) + u"] ( ";
    for (std::size_t i = 0; i < table->columns.size(); ++i)
    {
        const v2::ColumnDefinition& column = table->columns[i];
        const std::u16string entry = Utf8ToUtf16(column.entry);
        create += i == 0 ? u"[" : u" , [";
        create += CleanColumnName(entry) + u"]";

        // A column without a declared type, or whose mapped type IsKnownColumnType rejects,
        // becomes TEXT.
        std::u16string type = u"TEXT";
        if (!column.declaredType.empty())
        {
            type = MapColumnType(Utf8ToUtf16(column.declaredType));
            if (!IsKnownColumnType(type))
                type = u"TEXT";
        }
        create += u" " + type;
        // The create text keeps the type as mapped, while the recorded mappedType is the trimmed
        // copy kept in m_vCurrentTypes.
        m_vCurrentTypes.push_back(Trimmed(type));
        RecoveredColumn typedColumn;
        typedColumn.name = column.entry;
        typedColumn.declaredType = column.declaredType;
        typedColumn.mappedType = Utf16ToUtf8(m_vCurrentTypes.back());
        typedColumn.rowidAlias = column.integerPrimaryKey;
        typed.columns.push_back(std::move(typedColumn));
    }
    create += u" )";
    typed.generatedCreate = Utf16ToUtf8(create);
    m_schema.tables.push_back(std::move(typed));

    // The per-table types are emptied so the next table starts with none.
    m_vCurrentTypes.clear();
}

void sqlite_ver2::AddIndex(std::string_view statement, bool unique)
{
    v2::IndexDefinition index = v2::AnalyzeCreateIndex(statement);
    // An index statement that yields no texts adds nothing, though it was already counted.
    if (index.texts.empty())
        return;
    // Only named, non-unique indexes are logged; each text becomes its own index entry under the
    // same name.
    if (!unique && !index.name.empty())
        m_host.AppendLogLine(u"Index " + Utf8ToUtf16(index.name) + u" is found");
    for (std::string& text : index.texts)
        m_schema.indexes.push_back({index.name, std::move(text), {}});
}

} // namespace varnel
