// varnel-recover: salvages a damaged SQLite 3 or SQLite 2.1 database from the command line.
#include "cli/CliOptions.h"
#include "cli/RecoverCommand.h"

#include <CLI/CLI.hpp>

using namespace varnel::cli;

// Parses the command line with CLI11 into CliOptions and hands them to RunRecover; parse errors,
// help and version return before any file is touched.
int main(int argc, char** argv)
{
    CliOptions options;
    CLI::App app{"Recovers the tables, indexes, views and triggers of a damaged SQLite 3 or SQLite 2.1 database "
                 "file into a new SQLite 3 database \"Repaired_<name>\" beside it.",
                 "varnel-recover"};
    app.add_option("FILE", options.file, "the damaged database file")->required();
    auto* list = app.add_flag("--list", options.list, "print the objects found (tree) and exit");
    auto* show = app.add_option("--show", options.show,
                                "print the object with this name: a table's rows as tab-separated lines, "
                                "or the statement of an index, view or trigger");
    auto* tables = app.add_option("--tables", options.tables,
                                  "save only these tables (comma-separated; every index, view and trigger "
                                  "is kept)")
                       ->delimiter(',');
    auto* pages = app.add_flag("--pages", options.pages,
                               "print how many pages of each role the file has (table, index, overflow, freelist, "
                               "orphaned, zeroed, ...) and the orphaned, zeroed and damaged pages, and exit");
    // --list, --show, --tables and --pages choose modes that cannot be combined; --show reads one
    // object and --list and --pages only print, so none of them takes a table selection.
    list->excludes(show)->excludes(tables);
    pages->excludes(list)->excludes(show)->excludes(tables);
    show->excludes(tables);
    // CLI11 treats an empty returned string as valid and any other text as the error, so an empty
    // --csv or --sql value is rejected.
    const auto nonEmpty = [](const std::string& value) { return value.empty() ? std::string("empty") : std::string(); };
    auto* csv = app.add_option("--csv", options.csvDir,
                               "write each recovered table as DIR/<table>.csv instead of the repaired database")
                    ->type_name("DIR")
                    ->check(nonEmpty);
    auto* sql = app.add_option("--sql", options.sqlFile,
                               "write the recovered database as an SQL script to FILE (- for standard output) "
                               "instead of the repaired database")
                    ->type_name("FILE")
                    ->check(nonEmpty);
    // Exports replace the save, so they cannot join the modes that print and exit without saving.
    list->excludes(csv)->excludes(sql);
    pages->excludes(csv)->excludes(sql);
    show->excludes(csv)->excludes(sql);
    app.add_flag("-y,--yes", options.yes, "answer Yes to every question (replace an existing repaired file)");
    auto* output = app.add_option("-o,--output", options.output,
                                  "write the repaired database to this file (default: Repaired_<name> beside FILE)");
    // -o names the repaired database file, which neither an export nor a printing mode writes.
    output->excludes(csv)->excludes(sql)->excludes(list)->excludes(show)->excludes(pages);
    auto* report = app.add_option("--report", options.reportFile,
                                  "write the damage report of the recovery as JSON to this file, with SHA-256 "
                                  "digests of the source and the integrity check of the repaired database");
    // The report describes a recovery run, so it is refused with the list and show modes but
    // allowed with a save, an export or --pages.
    report->excludes(list)->excludes(show);
    app.add_flag("--deleted", options.deleted,
                 "also carve deleted records into <table>_deleted and lost_and_found_deleted tables; with "
                 "--show, print a table's deleted rows after its live ones, a first column saying which")
        ->excludes(csv)->excludes(sql)->excludes(list);
    app.add_option("--log-dir", options.logDir, "folder for the log file (default: the desktop folder)");
    app.add_flag("-q,--quiet", options.quiet, "print errors only on stderr");
    auto* wal = app.add_option("--wal", options.walPath,
                               "write-ahead log to read on top of FILE (default: FILE-wal when it exists)");
    auto* journal = app.add_option("--journal", options.journalPath,
                                   "rollback journal whose unfinished transaction is rolled back (default: "
                                   "FILE-journal when it exists and is hot)");
    app.add_flag("--no-wal", options.noWal, "read FILE without its write-ahead log")->excludes(wal);
    app.add_flag("--no-journal", options.noJournal, "read FILE without its rollback journal")->excludes(journal);
    app.add_option("--format", options.format, "read FILE as a SQLite 2.1 (2) or SQLite 3 (3) database, whatever "
                                                "detection finds")
        ->check(CLI::IsMember({2, 3}));
    app.add_option("--encoding", options.encoding, "read the texts of FILE in this encoding, whatever its header says")
        ->check(CLI::IsMember({"utf-8", "utf-16le", "utf-16be"}));
    app.add_option("--page-size", options.pageSize,
                   "read FILE with this page size (a power of two from 512 to 65536), whatever its header says")
        ->check([](const std::string& value) {
            const std::string digits = "0123456789";
            if (value.empty() || value.size() > 5 || value.find_first_not_of(digits) != std::string::npos)
                return std::string("not a page size");
            const unsigned long size = std::stoul(value);
            return size >= 512 && size <= 65536 && (size & (size - 1)) == 0 ? std::string()
                                                                              : std::string("not a page size");
        });
    app.set_version_flag("--version", std::string(VARNEL_VERSION));

    try
    {
        app.parse(argc, argv);
    }
    catch (const CLI::ParseError& e)
    {
        // app.exit prints the help, version or error text and returns 0 for help and version,
        // which become kExitDone; every other code becomes kExitUsage.
        const int code = app.exit(e);
        return code == 0 ? kExitDone : kExitUsage;
    }
    // Records whether --show was given at all, so the show mode is chosen even when its value is
    // empty.
    options.hasShow = show->count() > 0;
    return RunRecover(options);
}
