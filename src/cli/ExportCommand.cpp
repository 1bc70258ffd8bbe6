/*
 * Produces CSV or SQL exports by first saving the recovered rows into a temporary database and
 * then reading it back through ExportSource. RunExport ticks the objects, picks a work folder and
 * makes a temporary folder inside it. It then points the frame's output path there, runs the save,
 * waits for the worker, and exports and reports. The temporary folder is removed when RunExport
 * returns, and while the SQL script goes to stdout, output during the save is sent to stderr. The
 * exit code is the worst one of the steps.
 */
#include "cli/ExportCommand.h"

#include "cli/CliOutput.h"
#include "engine/export/DatabaseExport.h"
#include "engine/export/ExportFile.h"
#include "platform/TextConvert.h"
#include "process/CMainFrame.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <sstream>
#include <unistd.h>

namespace varnel::cli {
namespace {

namespace fs = std::filesystem;

// mkdtemp replaces the six X characters in place with a unique suffix.
constexpr char kTemporaryFolderPattern[] = ".varnel-export-XXXXXX";
constexpr char kTemporaryDatabase[] = "recovered.db";
// Opening ":memory:" gives an empty SQLite database, used when the save left no file.
constexpr char kEmptyDatabase[] = ":memory:";

// A folder made for the temporary database, removed with what it holds.
class TemporaryFolder
{
public:
    explicit TemporaryFolder(const fs::path& parent)
    {
        std::string pattern = (parent / kTemporaryFolderPattern).string();
        // mkdtemp writes the chosen name into pattern's own buffer, so the path is kept only on
        // success; on failure errno gives the reason.
        if (::mkdtemp(pattern.data()))
            m_strPath = pattern;
        else
            m_strError = parent.string() + ": " + std::strerror(errno);
    }
    // Removal errors go into ec instead of being thrown from the destructor.
    ~TemporaryFolder()
    {
        std::error_code ec;
        if (!m_strPath.empty())
            fs::remove_all(m_strPath, ec);
    }
    TemporaryFolder(const TemporaryFolder&) = delete;
    TemporaryFolder& operator=(const TemporaryFolder&) = delete;
    const std::string& Path() const { return m_strPath; }
    const std::string& Error() const { return m_strError; }

private:
    std::string m_strPath;
    std::string m_strError;
};

std::string Absolute(const std::string& path)
{
    std::error_code ec;
    const fs::path absolute = fs::absolute(fs::u8path(path), ec);
    // On error the given path comes back unchanged; otherwise it is made absolute and normalised,
    // so "out/../x.sql" run in /work becomes "/work/x.sql".
    return ec ? path : absolute.lexically_normal().string();
}

// The temporary database goes where the export goes (it is about as large): into the CSV folder
// (created here), else beside the SQL file, else into the system's temporary folder.
bool PrepareWorkFolder(const CliOptions& options, fs::path& folder, std::string& error)
{
    std::error_code ec;
    // The CSV folder takes precedence when both exports are asked for.
    if (!options.csvDir.empty())
    {
        folder = fs::u8path(Absolute(options.csvDir));
        fs::create_directories(folder, ec);
    }
    else if (!options.SqlToStdout())
        folder = fs::u8path(Absolute(options.sqlFile)).parent_path();
    else
        folder = fs::temp_directory_path(ec);
    // A parent that is missing or is a file ends here with "not a folder"; an error from the
    // filesystem calls gives its own message instead.
    if (!ec && fs::is_directory(folder, ec))
        return true;
    error = folder.string() + ": " + (ec ? ec.message() : std::string("not a folder"));
    return false;
}

// While the SQL script goes to stdout, whatever the save prints there (a refused row's message) goes to
// stderr instead, so that stdout carries the script alone.
class StdoutToStderr
{
public:
    explicit StdoutToStderr(bool active)
    {
        if (!active)
            return;
        // Both the C++ and the C buffers are flushed before the swap, so text already written
        // lands on the real stdout.
        std::cout.flush();
        std::fflush(stdout);
        // The original stdout is kept in m_nSaved; if dup fails nothing is redirected and the
        // destructor does nothing.
        m_nSaved = ::dup(STDOUT_FILENO);
        if (m_nSaved >= 0)
            ::dup2(STDERR_FILENO, STDOUT_FILENO);
    }
    ~StdoutToStderr()
    {
        if (m_nSaved < 0)
            return;
        // Flushed again so that text written during the save reaches stderr before stdout is
        // restored.
        std::cout.flush();
        std::fflush(stdout);
        ::dup2(m_nSaved, STDOUT_FILENO);
        ::close(m_nSaved);
    }
    StdoutToStderr(const StdoutToStderr&) = delete;
    StdoutToStderr& operator=(const StdoutToStderr&) = delete;

private:
    int m_nSaved = -1;
};

// Where the lines of the report go: stdout, unless the SQL script is written there.
class Report
{
public:
    Report(Terminal& terminal, bool toStderr) : m_terminal(terminal), m_bToStderr(toStderr) {}
    void Line(const std::string& line)
    {
        // With the SQL script on stdout, report lines go to the terminal's stderr notes so they do
        // not mix into the script.
        if (m_bToStderr)
            m_terminal.Note(line);
        else
            std::cout << line << '\n';
    }

private:
    Terminal& m_terminal;
    bool m_bToStderr;
};

// 1 gives "1 row"; 0 and 2 give "0 rows" and "2 rows".
std::string RowsText(std::uint64_t rows) { return std::to_string(rows) + (rows == 1 ? " row" : " rows"); }

int ExportCsv(CMainFrame& frame, Terminal& terminal, Report& report, ExportSource& source, const std::string& dir)
{
    const std::string folder = Absolute(dir);
    std::vector<ExportedTable> tables;
    std::string error;
    // A failure for the whole folder ends the CSV export. A failure in one table only marks it
    // incomplete, and the other tables are still reported.
    if (!WriteCsvFolder(source, folder, tables, error))
    {
        terminal.Error("varnel-recover: no CSV file could be written: " + error);
        return kExitNotOpened;
    }
    report.Line("CSV files in " + folder + ": " + std::to_string(tables.size()) + (tables.size() == 1 ? " table" : " tables"));
    bool complete = true;
    for (const ExportedTable& table : tables)
    {
        if (!table.error.empty())
        {
            complete = false;
            terminal.Error("varnel-recover: table " + EscapeField(table.table) + " was not exported completely: " +
                           EscapeField(table.error));
        }
        report.Line("  " + EscapeField(table.table) + ": " + RowsText(table.rows) + " -> " + EscapeField(table.file));
        frame.AppendLogLine(u"Table " + Utf8ToUtf16(table.table) + u" exported to " +
                            Utf8ToUtf16(folder + "/" + table.file) + u" with " +
                            ToU16(static_cast<unsigned long long>(table.rows)) + u" rows");
    }
    return complete ? kExitDone : kExitNotOpened;
}

int ExportSql(CMainFrame& frame, Terminal& terminal, Report& report, ExportSource& source, const CliOptions& options)
{
    std::vector<ExportedTable> tables;
    std::string error;
    bool written = false;
    // When the script goes to stdout, the printed path names standard output in words.
    const std::string path = options.SqlToStdout() ? std::string("standard output") : Absolute(options.sqlFile);
    if (options.SqlToStdout())
    {
        written = WriteSqlScript(source, std::cout, tables, error);
        std::cout.flush();
        // A write that reported success still counts as failed when the stream went bad, as with a
        // closed pipe.
        if (written && !std::cout.good())
        {
            written = false;
            error = "standard output could not be written";
        }
    }
    else if (std::unique_ptr<ExportFile> file = ExportFile::Create(path, error))
    {
        written = WriteSqlScript(source, file->Stream(), tables, error);
        std::string closeError;
        // The close error replaces the message only when the write itself succeeded, so the first
        // cause is the one printed.
        if (!file->Close(closeError) && written)
        {
            written = false;
            error = closeError;
        }
        if (!written)
        {
            // A script cut short would still run: none is better.
            std::error_code ec;
            fs::remove(fs::u8path(path), ec);
        }
    }
    if (!written)
    {
        terminal.Error("varnel-recover: the SQL script was not written: " + EscapeField(error));
        return kExitNotOpened;
    }
    std::uint64_t rows = 0;
    for (const ExportedTable& table : tables)
        rows += table.rows;
    report.Line("SQL script: " + path + " (" + std::to_string(tables.size()) + (tables.size() == 1 ? " table, " : " tables, ") +
                RowsText(rows) + ")");
    frame.AppendLogLine(u"SQL script written to " + Utf8ToUtf16(path) + u" with " +
                        ToU16(static_cast<unsigned long long>(rows)) + u" rows");
    return kExitDone;
}

} // namespace

int RunExport(CMainFrame& frame, Terminal& terminal, const CliOptions& options, const RecoverySteps& steps)
{
    // A failed tick ends the run with the usage code before anything is written.
    if (!steps.tickObjects())
        return kExitUsage;
    fs::path workFolder;
    std::string error;
    if (!PrepareWorkFolder(options, workFolder, error))
    {
        terminal.Error("varnel-recover: nothing could be written: " + error);
        return kExitNotOpened;
    }
    // Lives until RunExport returns, so the temporary database stays readable through both
    // exports.
    const TemporaryFolder temporary(workFolder);
    if (temporary.Path().empty())
    {
        terminal.Error("varnel-recover: no temporary database could be made: " + temporary.Error());
        return kExitNotOpened;
    }
    const std::string database = temporary.Path() + "/" + kTemporaryDatabase;
    // The save writes its database to this path; it is cleared again once the save is over.
    frame.m_strOutputPathUtf8 = database;
    bool started = false, stopped = false;
    {
        const StdoutToStderr stdoutAside(options.SqlToStdout());
        started = frame.OnSave();
        // waitForWorker is called only when the save started. A true result means the run was
        // stopped, and the rows saved so far are still exported.
        stopped = started && steps.waitForWorker();
    }
    frame.m_strOutputPathUtf8.clear();
    if (!started || !frame.LastSaveResult())
    {
        terminal.Error("varnel-recover: the recovered rows could not be written (see the log)");
        return kExitNotOpened;
    }

    // No ticked object at all leaves no database: the exports are empty then.
    std::error_code ec;
    ExportSource source;
    // When no database file exists, the empty in-memory one is read, so the exports come out empty
    // rather than failing.
    if (!source.Open(fs::exists(database, ec) ? database : kEmptyDatabase, error))
    {
        terminal.Error("varnel-recover: the recovered rows could not be read: " + error);
        return kExitNotOpened;
    }
    Report report(terminal, options.SqlToStdout());
    // Tables that could not be made are reported here but do not change the exit code.
    for (const SavedTableSummary& table : frame.m_vSaveSummary)
        if (!table.created)
            terminal.Error("varnel-recover: table " + EscapeField(table.name) + " could not be made (see the log)");
    int code = kExitDone;
    // std::max keeps the worst code, and the SQL export still runs when the CSV one fails.
    if (!options.csvDir.empty())
        code = std::max(code, ExportCsv(frame, terminal, report, source, options.csvDir));
    if (!options.sqlFile.empty())
        code = std::max(code, ExportSql(frame, terminal, report, source, options));
    // A stopped run still exports what was saved, but it exits with kExitNotOpened.
    if (stopped)
    {
        terminal.Error("varnel-recover: stopped: the export holds only the rows recovered before the stop");
        code = std::max(code, kExitNotOpened);
    }
    return code;
}

} // namespace varnel::cli
