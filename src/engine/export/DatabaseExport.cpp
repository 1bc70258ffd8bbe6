/*
 * Exports a source either as a folder of CSV files, one for each table that holds rows, or as one
 * SQL script. WriteCsvFolder opens the folder as a descriptor and writes each table through
 * WriteCsvTable. It records an ExportedTable for every table, and a failure stays in that entry
 * rather than ending the export. WriteSqlScript writes plain tables with their rows, then virtual
 * CREATEs, then shadow rows after clearing them, then sqlite_sequence, and last indexes, views and
 * triggers. It stops at the first table whose rows cannot all be read.
 */
#include "engine/export/DatabaseExport.h"

#include "engine/GuardedConnection.h"
#include "engine/export/CsvWriter.h"
#include "engine/export/ExportFile.h"
#include "engine/export/ExportFileNames.h"
#include "engine/export/SqlScriptWriter.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <unistd.h>

namespace varnel {

namespace {

constexpr char kCsvExtension[] = ".csv";
constexpr char kSequenceTable[] = "sqlite_sequence";
constexpr char kUtf8[] = "UTF-8";

std::vector<std::string> ColumnNames(const std::vector<ExportColumn>& columns)
{
    std::vector<std::string> names;
    for (const ExportColumn& c : columns)
        names.push_back(c.name);
    return names;
}

// A folder descriptor that closes itself.
struct Folder
{
    // Closes the folder on every return path of WriteCsvFolder.
    ~Folder()
    {
        if (fd >= 0)
            ::close(fd);
    }
    int fd = -1;
};

void WriteCsvTable(ExportSource& source, int folderFd, ExportedTable& entry)
{
    std::vector<ExportColumn> columns = source.Columns(entry.table, entry.error);
    // When there are no columns, no file is created and the entry keeps whatever error Columns
    // set.
    if (columns.empty())
        return;
    std::unique_ptr<ExportFile> file = ExportFile::CreateIn(folderFd, entry.file, entry.error);
    if (!file)
        return;
    CsvWriter csv(file->Stream());
    csv.Header(ColumnNames(columns));
    source.ForEachRow(entry.table, columns, [&](const RecoveredRow& row) { csv.Row(row); }, entry.error);
    // The count covers the rows written even when ForEachRow stopped partway; its error stays in
    // entry.error.
    entry.rows = csv.Rows();
    std::string closeError;
    // A close error is stored only when nothing failed earlier, so the first failure is the one
    // reported.
    if (!file->Close(closeError) && entry.error.empty())
        entry.error = entry.file + ": " + closeError;
}

// The rows of one table as INSERT statements; false (error set) when they cannot all be read.
bool WriteSqlRows(ExportSource& source, SqlScriptWriter& script, const std::string& table, bool listColumns,
                  std::vector<ExportedTable>& tables, std::string& error)
{
    std::vector<ExportColumn> columns = source.Columns(table, error);
    if (columns.empty())
        return false;
    std::vector<ExportColumn> inserted;
    for (const ExportColumn& c : columns)
        if (!c.generated)
            inserted.push_back(c);
    // The column list is needed only when generated columns must be left out.
    const bool list = listColumns || inserted.size() != columns.size();
    script.StartTable(table, list ? ColumnNames(inserted) : std::vector<std::string>());
    const std::uint64_t before = script.Rows();
    const bool read = source.ForEachRow(table, inserted, [&](const RecoveredRow& row) { script.Row(row); }, error);
    // sqlite_sequence rows go into the script but are not reported as an exported table.
    if (table != kSequenceTable)
        tables.push_back({table, {}, script.Rows() - before, read ? std::string() : error});
    return read;
}

void WriteSchemaObjects(const ExportSource& source, SqlScriptWriter& script, const std::string& type)
{
    for (const ExportObject& object : source.Objects())
        if (object.type == type && !object.sql.empty())
            script.Statement(object.sql);
}

} // namespace

std::vector<const ExportObject*> TablesWithRows(const ExportSource& source)
{
    std::vector<const ExportObject*> tables;
    for (const ExportObject& object : source.Objects())
        if (object.type == "table" && (object.kind == ExportTableKind::Plain || object.kind == ExportTableKind::Shadow))
            tables.push_back(&object);
    return tables;
}

bool WriteCsvFolder(ExportSource& source, const std::string& folderUtf8, std::vector<ExportedTable>& tables,
                    std::string& error)
{
    std::error_code ec;
    std::filesystem::create_directories(std::filesystem::u8path(folderUtf8), ec);
    Folder folder;
    // This open fails when the path is missing or is not a directory. A create_directories error
    // matters only then, and its message is preferred.
    folder.fd = ::open(folderUtf8.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder.fd < 0)
    {
        error = folderUtf8 + ": " + (ec ? ec.message() : std::string(std::strerror(errno)));
        return false;
    }
    ExportFileNames names(kCsvExtension);
    for (const ExportObject* table : TablesWithRows(source))
    {
        ExportedTable entry;
        entry.table = table->name;
        entry.file = names.Take(table->name);
        WriteCsvTable(source, folder.fd, entry);
        tables.push_back(std::move(entry));
    }
    return true;
}

bool WriteSqlScript(ExportSource& source, std::ostream& out, std::vector<ExportedTable>& tables, std::string& error)
{
    SqlScriptWriter script(out);
    // Begin receives an empty encoding for UTF-8 and the source's encoding name otherwise.
    script.Begin(source.Encoding() == kUtf8 ? std::string() : source.Encoding());
    bool hasSequence = false;
    for (const ExportObject& object : source.Objects())
    {
        if (object.type != "table")
            continue;
        // This is noted for a table of any kind; the sequence rows are written after all other
        // rows.
        hasSequence = hasSequence || object.name == kSequenceTable;
        if (object.kind == ExportTableKind::Virtual)
            script.Statement(object.sql);
        else if (object.kind == ExportTableKind::Plain)
        {
            script.Statement(object.sql);
            if (!WriteSqlRows(source, script, object.name, false, tables, error))
                return false;
        }
    }
    // A virtual table's CREATE has made its shadow tables, with rows of their own.
    for (const ExportObject& object : source.Objects())
        if (object.type == "table" && object.kind == ExportTableKind::Shadow)
        {
            // Clearing first means only the recovered rows remain. Each INSERT names its columns,
            // because listColumns is true.
            script.Statement("DELETE FROM " + QuoteIdentifier(object.name));
            if (!WriteSqlRows(source, script, object.name, true, tables, error))
                return false;
        }
    // Rows inserted above have set sequence values of their own: the saved ones replace them.
    if (hasSequence)
    {
        script.Statement(std::string("DELETE FROM ") + kSequenceTable);
        if (!WriteSqlRows(source, script, kSequenceTable, true, tables, error))
            return false;
    }
    // Triggers are created after every row is in, so the INSERTs above do not fire them.
    WriteSchemaObjects(source, script, "index");
    WriteSchemaObjects(source, script, "view");
    WriteSchemaObjects(source, script, "trigger");
    // COMMIT is reached only when every table was read; an earlier false return ends the script
    // without it.
    script.Commit();
    return true;
}

} // namespace varnel
