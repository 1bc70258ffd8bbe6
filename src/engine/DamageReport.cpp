#include "engine/DamageReport.h"

#include "engine/v3/PageCensus.h"
#include "platform/TextConvert.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <openssl/evp.h>
#include <sqlite3.h>
#include <unistd.h>

namespace varnel {

namespace {

// One 1 MiB buffer per file digest, reused for every read.
constexpr std::size_t kReadChunk = std::size_t{1} << 20;
// The empty suffix comes first, so the source itself is always listed, ahead of its companions.
constexpr const char* kCompanionSuffixes[] = {"", "-wal", "-journal"};

// High nibble first, in lowercase hex, so a 32-byte SHA-256 gives 64 characters.
std::string Hex(const unsigned char* bytes, unsigned length)
{
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out;
    for (unsigned i = 0; i < length; ++i)
        out += kDigits[bytes[i] >> 4], out += kDigits[bytes[i] & 0xF];
    return out;
}

std::string JsonString(const std::string& text)
{
    std::string out = "\"";
    for (unsigned char c : text)
    {
        if (c == '"' || c == '\\')
            out += '\\', out += static_cast<char>(c);
        else if (c < 0x20)
        {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
            out += escaped;
        }
        else
            out += static_cast<char>(c);
    }
    return out + "\"";
}

std::u16string Count(std::uint64_t n) { return ToU16(static_cast<unsigned long long>(n)); }

// "12 rows from 3 orphaned pages taken back; page 9 gave no row" (what says where the rows went).
std::u16string OrphanYieldLine(const OrphanLeafYield& yield, const std::u16string& what)
{
    std::u16string line = Count(yield.rows) + u" rows from " + Count(yield.pages) + u" orphaned pages " + what;
    // Page numbers are listed as compressed ranges, and only when some orphaned page gave no row.
    if (!yield.pagesWithoutRows.empty())
        line += u"; pages without a recoverable row: " + Utf8ToUtf16(v3::CompressedRanges(yield.pagesWithoutRows));
    return line;
}

// For example, {3, 9} gives "[3, 9]" and an empty list gives "[]".
std::string JsonPages(const std::vector<std::uint64_t>& pages)
{
    std::string json = "[";
    for (std::size_t i = 0; i < pages.size(); ++i)
        json += (i ? ", " : "") + std::to_string(pages[i]);
    return json + "]";
}

} // namespace

bool DamageReport::Sound() const
{
    // An empty integrity result means the check was not run and does not count against soundness;
    // any text other than "ok" does.
    if (stopped || (!integrityCheck.empty() && integrityCheck != "ok"))
        return false;
    for (const SavedTableSummary& t : tables)
        if (!t.created || t.keptAside > 0 || t.lost > 0 || t.pagesDamaged > 0)
            return false;
    // Two empty digests compare equal, so a file unreadable both times does not make the report
    // unsound.
    for (const FileDigest& d : digests)
        if (d.before != d.after)
            return false;
    return true;
}

std::string Sha256OfFile(const std::string& path, std::string& error)
{
    // With O_NONBLOCK, opening a FIFO that has no writer returns at once instead of waiting.
    // O_CLOEXEC keeps the descriptor out of any child process started with exec.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
    {
        error = std::strerror(errno);
        return {};
    }
    EVP_MD_CTX* context = EVP_MD_CTX_new();
    // If the context cannot be made or initialised, the read loop is skipped and the result is
    // empty.
    bool ok = context && EVP_DigestInit_ex(context, EVP_sha256(), nullptr) == 1;
    std::vector<unsigned char> buffer(kReadChunk);
    while (ok)
    {
        const ssize_t got = ::read(fd, buffer.data(), buffer.size());
        // A read interrupted by a signal is retried; any other failure stops the digest with
        // errno's text.
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
        {
            error = std::strerror(errno);
            ok = false;
            break;
        }
        if (got == 0)
            break;
        ok = EVP_DigestUpdate(context, buffer.data(), static_cast<std::size_t>(got)) == 1;
    }
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned length = 0;
    // The digest is finished only when every step succeeded; the context and descriptor are
    // released either way.
    ok = ok && EVP_DigestFinal_ex(context, digest, &length) == 1;
    EVP_MD_CTX_free(context);
    ::close(fd);
    // error is set only when open or read fails; an OpenSSL failure leaves it as it was and still
    // yields an empty result.
    return ok ? Hex(digest, length) : std::string();
}

std::vector<FileDigest> DigestSourceFiles(const std::string& source)
{
    std::vector<FileDigest> digests;
    for (const char* suffix : kCompanionSuffixes)
    {
        const std::string path = source + suffix;
        // A missing companion is skipped, but the source is always digested. If the source cannot
        // be read, it gets an empty "before".
        if (*suffix && ::access(path.c_str(), F_OK) != 0)
            continue;
        std::string error;
        // "after" stays empty until DigestAgain fills it.
        digests.push_back({path, Sha256OfFile(path, error), {}});
    }
    return digests;
}

void DigestAgain(std::vector<FileDigest>& digests)
{
    for (FileDigest& d : digests)
    {
        std::string error;
        // Read errors are dropped here; an unreadable file simply gets an empty "after", which
        // Sound() then sees as a change.
        d.after = Sha256OfFile(d.path, error);
    }
}

std::string IntegrityCheckOf(const std::string& path)
{
    sqlite3* db = nullptr;
    std::string result;
    // Opened read-only, so the check cannot write to the repaired file.
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK)
    {
        sqlite3_stmt* stmt = nullptr;
        if (sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &stmt, nullptr) == SQLITE_OK)
            while (sqlite3_step(stmt) == SQLITE_ROW)
            {
                const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0));
                result += (result.empty() ? "" : "; ") + std::string(text ? text : "");
            }
        sqlite3_finalize(stmt);
    }
    // No row at all (the open or prepare failed) falls back to SQLite's error message, or to fixed
    // text when no handle was made.
    if (result.empty())
        result = db ? sqlite3_errmsg(db) : "the repaired database could not be opened";
    sqlite3_close(db);
    return result;
}

std::vector<std::u16string> ReportLogLines(const DamageReport& report)
{
    std::vector<std::u16string> lines;
    // A header line, then one line per table. A table that was not created gets a short line with
    // no counts. Indented lines follow for damage, orphaned pages, a dropped table and carved
    // deleted rows, each only when there is something to tell.
    lines.push_back(u"Report: table | rows decoded | saved | kept aside | lost | pages read | pages damaged");
    for (const SavedTableSummary& t : report.tables)
    {
        const std::u16string name = Utf8ToUtf16(t.name);
        if (!t.created)
        {
            lines.push_back(u"Report: " + name + u" | not created");
            continue;
        }
        lines.push_back(u"Report: " + name + u" | " + Count(t.rowsDecoded) + u" | " + Count(t.inserted) + u" | " +
                        Count(t.keptAside) + u" | " + Count(t.lost) + u" | " + Count(t.pagesRead) + u" | " +
                        Count(t.pagesDamaged));
        for (const std::string& damage : t.damage)
            lines.push_back(u"Report:   " + Utf8ToUtf16(damage));
        if (t.damageLeftOut > 0)
            lines.push_back(u"Report:   ... and " + Count(t.damageLeftOut) + u" more damaged places (see above)");
        if (t.adopted.pages > 0)
            lines.push_back(u"Report:   " + OrphanYieldLine(t.adopted, u"taken back into this table"));
        if (t.unclaimed.pages > 0)
            lines.push_back(u"Report:   " + OrphanYieldLine(t.unclaimed, u"that no table takes"));
        if (!t.droppedName.empty())
            lines.push_back(u"Report:   rows of the dropped table " + Utf8ToUtf16(t.droppedName));
        if (t.deleted > 0)
            lines.push_back(u"Report:   " + Count(t.deleted) + u" deleted rows carved into " + Utf8ToUtf16(t.deletedTable) +
                            u" (" + Utf8ToUtf16(t.deletedFrom) + u")");
    }
    if (!report.companions.empty())
        lines.push_back(u"Report: " + Utf8ToUtf16(report.companions));
    if (!report.integrityCheck.empty())
        lines.push_back(u"Report: integrity check of the repaired database: " + Utf8ToUtf16(report.integrityCheck));
    // An unchanged file shows one digest; a changed one shows both, marked CHANGED.
    for (const FileDigest& d : report.digests)
        lines.push_back(u"Report: SHA-256 of " + Utf8ToUtf16(d.path) + u": " + Utf8ToUtf16(d.before) +
                        (d.before == d.after ? u" (unchanged)" : u", now " + Utf8ToUtf16(d.after) + u" (CHANGED)"));
    // The closing verdict appears only when Sound() holds; an unsound report ends without one.
    if (report.Sound())
        lines.push_back(u"Report: the file is sound: every page was read without damage and every row was saved");
    return lines;
}

std::string ReportJson(const DamageReport& report)
{
    // Indented JSON built by hand. Every text goes through JsonString and every count through
    // std::to_string, and each array element except the first is preceded by a comma. The key
    // names form the output's format, so renaming one changes what readers of the JSON see.
    std::string json = "{\n  \"source\": " + JsonString(report.source) + ",\n  \"output\": " +
                       JsonString(report.output) + ",\n  \"stopped\": " + (report.stopped ? "true" : "false") +
                       ",\n  \"sound\": " + (report.Sound() ? "true" : "false") + ",\n  \"tables\": [";
    for (std::size_t i = 0; i < report.tables.size(); ++i)
    {
        const SavedTableSummary& t = report.tables[i];
        json += std::string(i ? "," : "") + "\n    {\"name\": " + JsonString(t.name) +
                ", \"created\": " + (t.created ? "true" : "false") +
                ", \"rows_decoded\": " + std::to_string(t.rowsDecoded) + ", \"rows_saved\": " + std::to_string(t.inserted) +
                ", \"rows_kept_aside\": " + std::to_string(t.keptAside) + ", \"kept_aside_in\": " + JsonString(t.sideTable) +
                ", \"rows_lost\": " + std::to_string(t.lost) + ", \"pages_read\": " + std::to_string(t.pagesRead) +
                ", \"pages_damaged\": " + std::to_string(t.pagesDamaged) + ", \"damage\": [";
        // Only the kept damage lines; damage_left_out carries the count of the rest.
        for (std::size_t k = 0; k < t.damage.size(); ++k)
            json += (k ? ", " : "") + JsonString(t.damage[k]);
        json += "], \"damage_left_out\": " + std::to_string(t.damageLeftOut) +
                ", \"rows_deleted_carved\": " + std::to_string(t.deleted) + ", \"deleted_in\": " + JsonString(t.deletedTable) +
                ", \"deleted_from\": " + JsonString(t.deletedFrom) + ", \"dropped_table\": " + JsonString(t.droppedName) +
                ", \"rows_adopted\": " + std::to_string(t.adopted.rows) +
                ", \"adopted_pages\": " + std::to_string(t.adopted.pages) +
                ", \"adopted_pages_without_rows\": " + JsonPages(t.adopted.pagesWithoutRows) +
                ", \"rows_to_lost_and_found\": " + std::to_string(t.unclaimed.rows) +
                ", \"lost_and_found_pages\": " + std::to_string(t.unclaimed.pages) +
                ", \"lost_and_found_pages_without_rows\": " + JsonPages(t.unclaimed.pagesWithoutRows) + "}";
    }
    json += "\n  ],\n  \"companions\": " + JsonString(report.companions) + ",\n  \"integrity_check\": " + JsonString(report.integrityCheck) + ",\n  \"digests\": [";
    for (std::size_t i = 0; i < report.digests.size(); ++i)
    {
        const FileDigest& d = report.digests[i];
        json += std::string(i ? "," : "") + "\n    {\"path\": " + JsonString(d.path) + ", \"sha256_before\": " +
                JsonString(d.before) + ", \"sha256_after\": " + JsonString(d.after) + "}";
    }
    return json + "\n  ]\n}\n";
}

} // namespace varnel
