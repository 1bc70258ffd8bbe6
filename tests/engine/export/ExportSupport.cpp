/*
 * Test helpers that build a database by running an SQL script through libsqlite3, parse CSV text
 * into records that tell an unquoted empty field (nullopt) from a quoted empty one, and compare
 * two database files. CompareWholeDatabases checks the sqlite_master rows one by one, then table
 * contents in both directions, then sqlite_sequence, and returns the first difference it finds as
 * text.
 */
#include "engine/export/ExportSupport.h"

#include "engine/v3/RecoverySupport.h"

#include <sqlite3.h>
#include <stdexcept>

namespace varnel::test {

void RunSqlScript(const std::string& path, const std::string& script)
{
    sqlite3* db = nullptr;
    if (sqlite3_open(path.c_str(), &db) != SQLITE_OK)
        throw std::runtime_error("cannot create " + path);
    char* error = nullptr;
    // sqlite3_exec runs the statements in order and stops at the first one that fails; the
    // statements before it stay applied to the file.
    const int rc = sqlite3_exec(db, script.c_str(), nullptr, nullptr, &error);
    // The message is copied before sqlite3_free releases it and before the connection closes, so
    // the exception thrown afterwards still carries the library's text.
    const std::string message = error ? error : "";
    sqlite3_free(error);
    sqlite3_close(db);
    if (rc != SQLITE_OK)
        throw std::runtime_error("script failed: " + message);
}

// Walks the text once with index i: each pass reads one field, then needs a comma or CR LF after
// it, and CR LF closes the record. Example: "1,\r\n" gives one record {"1", nullopt}, and empty
// text gives no records.
std::vector<CsvRecord> ReadCsv(const std::string& text)
{
    std::vector<CsvRecord> records;
    CsvRecord record;
    std::size_t i = 0;
    while (i < text.size())
    {
        std::optional<std::string> field;
        if (text[i] == '"')
        {
            // A quoted field always holds a value, so "\"\"" gives an empty string rather than
            // nullopt.
            field.emplace();
            for (++i;; ++i)
            {
                if (i >= text.size())
                    throw std::runtime_error("unterminated quoted field");
                // A doubled quote inside quotes stands for one quote; the ++i skips the second of
                // the pair.
                if (text[i] == '"' && i + 1 < text.size() && text[i + 1] == '"')
                    *field += text[++i];
                else if (text[i] == '"')
                    break;
                else
                    *field += text[i];
            }
            ++i;
        }
        else
        {
            // An unquoted field ends at the next comma, CR, LF or quote; a quote inside it, or no
            // end at all, makes the text malformed.
            const std::size_t end = text.find_first_of(",\r\n\"", i);
            if (end == std::string::npos || text[end] == '"')
                throw std::runtime_error("bad field at " + std::to_string(i));
            // A zero-length unquoted field leaves field as nullopt, the NULL marker.
            if (end > i)
                field = text.substr(i, end - i);
            i = end;
        }
        record.push_back(std::move(field));
        // Near the end of the text, compare looks at a shorter tail and does not match, so a lone
        // CR or LF after a field throws below.
        if (text.compare(i, 2, "\r\n") == 0)
        {
            records.push_back(std::move(record));
            record.clear();
            i += 2;
        }
        else if (i < text.size() && text[i] == ',')
            ++i;
        else
            throw std::runtime_error("expected , or CR LF at " + std::to_string(i));
    }
    // Text that ends without CR LF leaves a partial record, and that is rejected.
    if (!record.empty())
        throw std::runtime_error("last line without CR LF");
    return records;
}

std::string CompareWholeDatabases(const std::string& expected, const std::string& actual)
{
    const std::vector<MasterRow> want = MasterRows(expected);
    const std::vector<MasterRow> got = MasterRows(actual);
    // The loop runs to the longer length so that a missing or extra row is reported as a row
    // count.
    for (std::size_t i = 0; i < std::max(want.size(), got.size()); ++i)
    {
        if (i >= want.size() || i >= got.size())
            return "sqlite_master has " + std::to_string(got.size()) + " rows instead of " + std::to_string(want.size());
        if (want[i].type != got[i].type || want[i].name != got[i].name || want[i].sql != got[i].sql)
            return "sqlite_master row " + std::to_string(i) + ": " + got[i].type + " " + got[i].name + " instead of " +
                   want[i].type + " " + want[i].name + " (" + want[i].sql + ")";
    }
    // Both directions are run so that rows present only in actual are caught; the second run
    // happens only when the first finds nothing.
    std::string difference = CompareDatabases(expected, actual);
    if (difference.empty())
        difference = CompareDatabases(actual, expected);
    // sqlite_sequence is compared only when expected has it, shown by a nonzero root page.
    const bool sequence = RootPageOf(expected, "sqlite_sequence") != 0;
    if (difference.empty() && sequence && ReadTable(expected, "sqlite_sequence") != ReadTable(actual, "sqlite_sequence"))
        difference = "sqlite_sequence differs";
    return difference;
}

} // namespace varnel::test
