/*
 * Builds the state SQLite would show by layering companion files over the source reader.
 * OpenConsistentState resets the report, applies the rollback journal, then the write-ahead log on
 * top of that result; each step either hands back the reader it received or wraps it in an
 * OverlayReader that owns it. Each step appends its findings to report.logLines and sets the
 * report's flags, from which the summary is built last. Companions not named in the
 * CompanionChoice are looked for beside the source and skipped quietly when absent.
 */
#include "process/SourceCompanions.h"

#include "engine/v3/BigEndian.h"
#include "engine/v3/Sqlite3Format.h"
#include "platform/TextConvert.h"
#include "reader/OverlayReader.h"
#include "reader/RollbackJournal.h"
#include "reader/WriteAheadLog.h"

#include <sys/stat.h>

namespace varnel {
namespace {


std::u16string Num(std::uint64_t n) { return ToU16(static_cast<unsigned long long>(n)); }
// Only 1 takes the singular: Plural(0, u"page", u"pages") gives "0 pages".
std::u16string Plural(std::uint64_t n, const char16_t* one, const char16_t* many)
{
    return Num(n) + u" " + (n == 1 ? one : many);
}

// Pages of the layer below a companion, as SQLite counts them (a partial last page counts).
std::uint64_t PagesBelow(const Reader& below, std::uint64_t headerOffset, std::uint32_t pageSize)
{
    const std::uint64_t size = below.FileSize();
    // Rounds up: 10000 bytes after offset 0 with 4096-byte pages gives (10000 + 4095) / 4096 = 3.
    // A file no longer than headerOffset gives 0 instead of wrapping the unsigned subtraction.
    return size > headerOffset ? (size - headerOffset + pageSize - 1) / pageSize : 0;
}

// The size a companion claims, cut to what it and the layer below hold (see LimitDatabasePages).
std::uint64_t PlausiblePages(std::uint64_t claimed, const Reader& below, std::uint64_t headerOffset,
                             std::uint32_t pageSize, std::vector<PageVersion>& versions, PageMap& current,
                             const std::u16string& name, CompanionReport& report)
{
    // versions and current go by reference to LimitDatabasePages; only the count it returns is
    // read from here on.
    const std::uint64_t pages =
        LimitDatabasePages(claimed, PagesBelow(below, headerOffset, pageSize), versions, current);
    // A log line is written only when the count read differs from the one the companion claims.
    if (pages != claimed)
        report.logLines.push_back(name + u" gives the database " + Num(claimed) + u" pages, more than it and the " +
                                  u"main file hold: " + Num(pages) + u" pages are read");
    return pages;
}

bool RegularFileExists(const std::string& path)
{
    struct stat st{};
    // A failed stat, a directory or any other non-regular file counts as absent.
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Page size in the source's own header; 0 when it cannot be read.
std::uint32_t SourceHeaderPageSize(Reader& source, std::uint64_t headerOffset)
{
    std::uint8_t field[2];
    // The two-byte field is big-endian; 0 is returned when it lies past what the source can read.
    if (!source.ReadAt(headerOffset + sqlite3fmt::kPageSizeField, field, sizeof field))
        return 0;
    const std::uint32_t size = v3::ReadU16(field);
    return size == 1 ? sqlite3fmt::kMaxPageSize : size; // the format stores 65536 as 1
}

// The companion's reader; null (with a log line when the user named the file) when it cannot be read.
std::unique_ptr<Reader> OpenCompanion(const std::string& path, bool named, const char16_t* what,
                                      CompanionReport& report)
{
    // A missing default companion is normal and logged only when the user named the path.
    if (!RegularFileExists(path))
    {
        if (named)
            report.logLines.push_back(std::u16string(what) + u" " + Utf8ToUtf16(path) + u" does not exist");
        return nullptr;
    }
    std::unique_ptr<Reader> reader = CreateSourceReader(path);
    // An existing file that cannot be opened is logged even when not named.
    if (!reader)
        report.logLines.push_back(std::u16string(what) + u" " + Utf8ToUtf16(path) + u" cannot be read");
    return reader;
}

// Clause that follows "is ignored:"; None has no text and gives an empty string.
std::u16string WalHeaderProblemText(WalHeaderProblem problem)
{
    switch (problem)
    {
    case WalHeaderProblem::TooShort: return u"it is shorter than its header";
    case WalHeaderProblem::BadMagic: return u"its header does not start with the log's magic number";
    case WalHeaderProblem::BadVersion: return u"its header names an unknown format version";
    case WalHeaderProblem::BadPageSize: return u"its header names an impossible page size";
    case WalHeaderProblem::BadChecksum: return u"the checksum of its header fails";
    case WalHeaderProblem::None: break;
    }
    return {};
}

// Clause for the frame at which reading stopped; None gives an empty string.
std::u16string WalStopText(WalStop stop)
{
    switch (stop)
    {
    case WalStop::PartialFrame: return u"the file ends inside it (torn tail)";
    case WalStop::StaleSalt: return u"its salt belongs to an older generation of the log (stale salt)";
    case WalStop::Checksum: return u"its checksum fails";
    case WalStop::ZeroPage: return u"it names page 0";
    case WalStop::None: break;
    }
    return {};
}

// Clause explaining why a journal is not hot; Hot gives an empty string.
std::u16string JournalStateText(JournalState state)
{
    switch (state)
    {
    case JournalState::Empty: return u"it is empty";
    case JournalState::ZeroedHeader: return u"its header is zeroed (the transaction was committed or never synced)";
    case JournalState::BadMagic: return u"its header is not a journal header";
    case JournalState::BadGeometry: return u"its header names an impossible page or sector size";
    case JournalState::SuperJournalGone: return u"the super-journal it names no longer exists (its transaction committed)";
    case JournalState::DatabaseEmpty: return u"the database file holds no page";
    case JournalState::Hot: break;
    }
    return {};
}

std::unique_ptr<Reader> ApplyJournal(std::unique_ptr<Reader> source, const std::string& path, bool named,
                                     std::uint64_t headerOffset, bool use, CompanionReport& report)
{
    std::unique_ptr<Reader> journal = OpenCompanion(path, named, u"Rollback journal", report);
    if (!journal)
        return source;
    const std::u16string name = u"Rollback journal " + Utf8ToUtf16(path);
    // The header's page size (0 when unreadable) and whether the source holds anything past
    // headerOffset feed the journal reader; RegularFileExists is passed so it can test paths on
    // disk.
    RollbackJournalIndex index = ReadRollbackJournal(*journal, SourceHeaderPageSize(*source, headerOffset),
                                                     source->FileSize() > headerOffset, RegularFileExists);
    // A journal that is not hot leaves the source untouched and every journal flag false.
    if (!index.IsHot())
    {
        report.logLines.push_back(name + u" is not hot and is ignored: " + JournalStateText(index.state));
        return source;
    }
    // Set before the use check, so the notice and the summary mention a hot journal even when it
    // is not used.
    report.journalHot = true;
    index.originalPages = static_cast<std::uint32_t>(PlausiblePages(index.originalPages, *source, headerOffset,
                                                                    index.pageSize, index.versions,
                                                                    index.currentPages, name, report));
    // Counted after the limit, so it reflects the pages actually put back.
    report.journalPagesPutBack = index.currentPages.size();
    // Not used: the pages are counted and reported, but no overlay is built and journalApplied
    // stays false.
    if (!use)
    {
        report.logLines.push_back(name + u" holds an unfinished transaction (" +
                                  Plural(index.currentPages.size(), u"page", u"pages") +
                                  u" to put back) but is not used: the main file is read as it is");
        return source;
    }
    report.logLines.push_back(name + u": an unfinished transaction is rolled back, " +
                              Plural(index.currentPages.size(), u"page", u"pages") + u" put back from " +
                              Plural(index.recordsRead, u"record", u"records") + u" in " +
                              Plural(index.segments, u"segment", u"segments") + u", the database restored to " +
                              Plural(index.originalPages, u"page", u"pages") + u" of " + Num(index.pageSize) +
                              u" bytes");
    // The record count in this line is where playback stopped.
    if (index.stoppedOnChecksum)
        report.logLines.push_back(u"The playback of the journal stops at record " + Num(index.recordsRead) +
                                  u": its checksum fails");
    report.journalApplied = true;
    report.pageSize = index.pageSize;
    // The overlay takes ownership of both the source and the journal reader.
    return std::make_unique<OverlayReader>(std::move(source), std::move(journal), headerOffset, index.pageSize,
                                           index.originalPages, std::move(index.currentPages),
                                           std::move(index.versions));
}

std::unique_ptr<Reader> ApplyWal(std::unique_ptr<Reader> source, const std::string& path, bool named,
                                 std::uint64_t headerOffset, bool use, CompanionReport& report)
{
    std::unique_ptr<Reader> wal = OpenCompanion(path, named, u"Write-ahead log", report);
    if (!wal)
        return source;
    const std::u16string name = u"Write-ahead log " + Utf8ToUtf16(path);
    WriteAheadLogIndex index = ReadWriteAheadLog(*wal);
    // Only a log with a valid header sets walFound; any other is logged and skipped.
    if (!index.HeaderValid())
    {
        report.logLines.push_back(name + u" is ignored: " + WalHeaderProblemText(index.headerProblem));
        return source;
    }
    report.walFound = true;
    report.walTransactions = index.transactions;
    // The page count is limited only when a transaction committed; otherwise the log is never
    // applied.
    if (index.HasCommits())
        index.databasePages = static_cast<std::uint32_t>(PlausiblePages(index.databasePages, *source, headerOffset,
                                                                        index.pageSize, index.versions,
                                                                        index.currentPages, name, report));
    // Both are unsigned differences: 10 valid frames with 7 committed leave 3 uncommitted.
    const std::uint64_t uncommitted = index.validFrames - index.committedFrames;
    const std::uint64_t behindStop = index.wholeFrames - index.validFrames;
    // Exactly one of the three lines is written: no commit, not used, or applied.
    if (!index.HasCommits())
        report.logLines.push_back(name + u": " + Plural(index.wholeFrames, u"frame", u"frames") +
                                  u", no committed transaction: the main file is read alone");
    else if (!use)
        report.logLines.push_back(name + u" holds " +
                                  Plural(index.transactions, u"committed transaction", u"committed transactions") +
                                  u" but is not used: the main file is read alone");
    else
        report.logLines.push_back(name + u": " + Plural(index.wholeFrames, u"frame", u"frames") + u" read, " +
                                  Plural(index.transactions, u"transaction", u"transactions") + u" committed, " +
                                  Plural(index.currentPages.size(), u"page", u"pages") +
                                  u" taken from the log; the database has " +
                                  Plural(index.databasePages, u"page", u"pages") + u" of " + Num(index.pageSize) +
                                  u" bytes");
    if (uncommitted > 0)
        report.logLines.push_back(Plural(uncommitted, u"frame", u"frames") +
                                  u" of an unfinished transaction at the end of the log are ignored");
    if (index.stop != WalStop::None)
        report.logLines.push_back(u"The log stops at frame " + Num(index.stopFrame) + u": " + WalStopText(index.stop) +
                                  u"; " + Plural(behindStop, u"frame", u"frames") + u" from there on are ignored");
    // Without commits, or when not used, the log's findings stay in the report but the reader is
    // returned unchanged.
    if (!use || !index.HasCommits())
        return source;
    report.walApplied = true;
    // Applied after the journal, the log's page size overwrites the journal's when both apply.
    report.pageSize = index.pageSize;
    report.walPagesTaken = index.currentPages.size();
    return std::make_unique<OverlayReader>(std::move(source), std::move(wal), headerOffset, index.pageSize,
                                           index.databasePages, std::move(index.currentPages),
                                           std::move(index.versions));
}

// E.g. 3 pages put back and a log with 2 commits not used gives "Rollback journal: 3 pages put
// back; Write-ahead log: 2 committed transactions, not used"; a log with no commit shows only its
// count, with no tail.
std::u16string SummaryLine(const CompanionReport& report)
{
    std::u16string line;
    if (report.journalHot)
        line += report.journalApplied
                    ? u"Rollback journal: " + Plural(report.journalPagesPutBack, u"page", u"pages") + u" put back"
                    : u"Rollback journal: not used";
    if (report.walFound)
    {
        if (!line.empty())
            line += u"; ";
        line += u"Write-ahead log: " +
                Plural(report.walTransactions, u"committed transaction", u"committed transactions") +
                (report.walApplied ? u" read, " + Plural(report.walPagesTaken, u"page", u"pages") + u" taken from it"
                 : report.walTransactions > 0 ? u", not used"
                                              : u"");
    }
    return line;
}

} // namespace

std::u16string CompanionReport::WalNotice() const
{
    // Empty for a log with no committed transaction, even though walFound is set.
    if (!walFound || walTransactions == 0)
        return {};
    return u"Write-ahead log found: " + Num(walTransactions) + u" committed transactions";
}

std::u16string CompanionReport::JournalNotice() const
{
    if (!journalHot)
        return {};
    return u"Rollback journal found: " + Num(journalPagesPutBack) + u" pages of an unfinished transaction will be put back";
}

std::unique_ptr<Reader> OpenConsistentState(std::unique_ptr<Reader> source, const std::string& sourcePath,
                                            std::uint64_t headerOffset, const CompanionChoice& choice,
                                            CompanionReport& report)
{
    // Clears whatever an earlier call left in the report.
    report = {};
    // A null source comes back as it is, with an empty report.
    if (!source)
        return source;
    // A hot journal describes the main file; a log is always read on top of the rolled back state.
    const bool journalNamed = !choice.journalPath.empty();
    // Unnamed, the journal path is the source path plus "-journal": "a.db" gives "a.db-journal".
    source = ApplyJournal(std::move(source), journalNamed ? choice.journalPath : sourcePath + "-journal",
                          journalNamed, headerOffset, choice.useJournal, report);
    const bool walNamed = !choice.walPath.empty();
    source = ApplyWal(std::move(source), walNamed ? choice.walPath : sourcePath + "-wal", walNamed, headerOffset,
                      choice.useWal, report);
    // Built after both steps, since it reads the flags they set.
    report.summary = SummaryLine(report);
    return source;
}

std::u16string Sqlite2JournalNote(const std::string& sourcePath, const std::string& journalPath)
{
    const std::string path = journalPath.empty() ? sourcePath + "-journal" : journalPath;
    // Only the existence of a regular file is checked; its content is never read.
    if (!RegularFileExists(path))
        return {};
    return u"A rollback journal lies beside this SQLite 2.1 database (" + Utf8ToUtf16(path) +
           u"): it is not used, the main file is read as it is";
}

} // namespace varnel
