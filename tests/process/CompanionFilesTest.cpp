// A write-ahead log or hot rollback journal beside the source: pairs written by libsqlite3 and copied
// while the writer still holds them, recovered, and compared with what libsqlite3 itself shows when it
// opens another copy of the same pair. The source files must stay byte for byte as they were.
#include "engine/RecoveredSchemaLists.h"
#include "engine/v3/RecoverySupport.h"
#include "platform/TextConvert.h"
#include "process/CVarnelFileSettingDlg.h"
#include "process/SourceCompanions.h"
#include "reader/OverlayReader.h"
#include "reader/WriteAheadLog.h"
#include "support/RecoveryDrivers.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <sqlite3.h>
#include <stdexcept>

using namespace varnel;
using namespace varnel::test;

namespace {

// A fixed page size lets the tests compute frame positions in the log: each frame is its header
// plus one page.
constexpr int kPageSize = 1024;
constexpr std::uint64_t kFrameSize = kWalFrameHeaderSize + kPageSize;

// A connection that keeps writing while the test copies its files.
class LiveDatabase
{
public:
    // Deletes any earlier file and sets the page size before anything is written. With automatic
    // checkpoints off, every commit stays in the log until a case checkpoints explicitly.
    LiveDatabase(const std::string& path, const std::string& journalMode, const std::string& synchronous)
    {
        std::filesystem::remove(path);
        if (sqlite3_open(path.c_str(), &m_pDb) != SQLITE_OK)
            throw std::runtime_error("cannot create " + path);
        Exec("PRAGMA page_size=" + std::to_string(kPageSize));
        Exec("PRAGMA journal_mode=" + journalMode);
        Exec("PRAGMA wal_autocheckpoint=0");
        Exec("PRAGMA synchronous=" + synchronous);
    }
    // The connection closes only when BuildPair returns, after both copies were taken, so an open
    // transaction is still in the copied files.
    ~LiveDatabase() { sqlite3_close_v2(m_pDb); }

    // Throws with the statement and the library's message, so a case whose setup fails stops at
    // that statement.
    void Exec(const std::string& sql)
    {
        char* err = nullptr;
        if (sqlite3_exec(m_pDb, sql.c_str(), nullptr, nullptr, &err) != SQLITE_OK)
        {
            const std::string message = err ? err : "?";
            sqlite3_free(err);
            throw std::runtime_error(sql + ": " + message);
        }
    }

private:
    sqlite3* m_pDb = nullptr;
};

// Inserts ids from through to inclusive with a padded text; Rows("t", 1, 3, "a") adds ids 1, 2 and
// 3. The padding makes each row long, so a few hundred rows span many pages.
std::string Rows(const std::string& table, int from, int to, const std::string& text)
{
    return "WITH RECURSIVE c(x) AS (SELECT " + std::to_string(from) + " UNION ALL SELECT x+1 FROM c WHERE x<" +
           std::to_string(to) + ") INSERT INTO " + table + " SELECT x, '" + text + " ' || x || printf('%.60c', 'x') FROM c";
}

// The main file, the write-ahead log and the rollback journal, in this order in PairBytes.
const std::vector<std::string> kCompanionSuffixes = {"", "-wal", "-journal"};

// Copies only the companions that exist; copy_file fails if a target already exists, so each
// destination folder must be fresh.
void CopyPair(const std::string& from, const std::string& to)
{
    for (const std::string& suffix : kCompanionSuffixes)
        if (std::filesystem::exists(from + suffix))
            std::filesystem::copy_file(from + suffix, to + suffix);
}

// A missing file is marked "(none)", so a companion that appears or vanishes shows as a change.
std::vector<std::string> PairBytes(const std::string& path)
{
    std::vector<std::string> bytes;
    for (const std::string& suffix : kCompanionSuffixes)
        bytes.push_back(std::filesystem::exists(path + suffix) ? ReadFileBytes(path + suffix) : std::string("(none)"));
    return bytes;
}

// Lets libsqlite3 open the reference copy once, read-write: it rolls a hot journal back and takes the
// log in, as any application opening the pair would.
void SettleReference(const std::string& path)
{
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    // A query is needed, because the journal rollback or the log recovery happens on the first
    // read, not on open.
    ASSERT_EQ(sqlite3_exec(db, "SELECT count(*) FROM sqlite_master", nullptr, nullptr, nullptr), SQLITE_OK)
        << sqlite3_errmsg(db);
    sqlite3_close(db);
}

std::uint64_t WalFrames(const std::string& path)
{
    // The log header comes first, then whole frames; a partial trailing frame is not counted.
    return (std::filesystem::file_size(path + "-wal") - kWalHeaderSize) / kFrameSize;
}

// Filled positionally in Cases, so the field order is part of every case; changesState and
// foreignBytes keep their defaults unless given.
struct CompanionCase
{
    std::string name;
    std::string journalMode;
    std::string synchronous;
    std::function<void(LiveDatabase&)> write;       // the pair is copied right after, connection open
    std::function<void(const std::string&)> damage; // applied alike to both copies
    std::string expectedLogText;                    // a line of the recovery says this
    bool changesState = true;                       // the main file read alone shows something else
    std::size_t foreignBytes = 0;                   // put in front of the source's main file only
};

std::vector<CompanionCase> Cases()
{
    // 500 padded rows fill several leaf pages plus interior pages before each case's own writes.
    const auto base = [](LiveDatabase& db) {
        db.Exec("CREATE TABLE t(id INTEGER PRIMARY KEY, v TEXT)");
        db.Exec(Rows("t", 1, 500, "first"));
    };
    return {
        {"checkpointed rows, then commits and an unfinished spilled transaction in the log", "WAL", "NORMAL",
         [&](LiveDatabase& db) {
             base(db);
             // The first 500 rows move into the main file; everything after stays only in the log.
             db.Exec("PRAGMA wal_checkpoint");
             for (int i = 0; i < 5; ++i)
                 db.Exec(Rows("t", 501 + i * 100, 600 + i * 100, "second"));
             db.Exec("UPDATE t SET v = 'changed ' || id WHERE id % 7 = 0");
             db.Exec("CREATE TABLE u(a TEXT, b INTEGER)");
             db.Exec("INSERT INTO u VALUES('new table', 1), ('second row', 2)");
             // A cache of two pages forces the open transaction to spill its frames into the log
             // before any commit, giving uncommitted frames.
             db.Exec("PRAGMA cache_size=2");
             db.Exec("BEGIN");
             db.Exec(Rows("t", 2000, 3000, "never committed"));
         },
         nullptr, "frames of an unfinished transaction"},
        {"many commits rewriting the same pages", "WAL", "NORMAL",
         [&](LiveDatabase& db) {
             base(db);
             // With base's two statements each committing on their own, 2 + 200 updates give the
             // 202 committed transactions the log must report.
             for (int i = 0; i < 200; ++i)
                 db.Exec("UPDATE t SET v = 'version " + std::to_string(i) + "' WHERE id IN (3, 250, 499)");
         },
         nullptr, "202 transactions committed"},
        {"log cut inside its last transaction", "WAL", "NORMAL",
         [&](LiveDatabase& db) {
             base(db);
             db.Exec(Rows("t", 501, 900, "last"));
         },
         [](const std::string& path) {
             // Removes three whole frames plus 100 bytes, so the log ends part-way through a frame
             // of the last transaction.
             std::filesystem::resize_file(path + "-wal", std::filesystem::file_size(path + "-wal") - 3 * kFrameSize - 100);
         },
         "torn tail"},
        {"flipped byte in a middle frame", "WAL", "NORMAL",
         [&](LiveDatabase& db) {
             base(db);
             for (int i = 0; i < 20; ++i)
                 db.Exec(Rows("t", 501 + i * 20, 520 + i * 20, "batch"));
         },
         [](const std::string& path) {
             // Flips one bit 500 bytes into the page data of the middle frame; the reference copy
             // gets the same damage, so the comparison uses the frames libsqlite3 still accepts.
             const std::uint64_t frame = WalFrames(path) / 2;
             const std::uint64_t at = kWalHeaderSize + frame * kFrameSize + kWalFrameHeaderSize + 500;
             std::string byte = ReadFileBytes(path + "-wal").substr(at, 1);
             byte[0] = static_cast<char>(byte[0] ^ 0x40);
             PatchFile(path + "-wal", at, byte);
         },
         "its checksum fails"},
        {"older frames behind a restarted log", "WAL", "NORMAL",
         [&](LiveDatabase& db) {
             base(db);
             db.Exec(Rows("t", 501, 1500, "many"));
             // After a restarting checkpoint, the next commit rewrites the log from its start with
             // new salts, and older frames past it remain with the old salts.
             db.Exec("PRAGMA wal_checkpoint(RESTART)");
             db.Exec("UPDATE t SET v = 'after restart' WHERE id = 10");
         },
         nullptr, "stale salt"},
        {"zeroed page 1 in the main file, newer copy in the log", "WAL", "NORMAL",
         [&](LiveDatabase& db) {
             base(db);
             db.Exec("PRAGMA wal_checkpoint");
             db.Exec("CREATE TABLE u(a TEXT)");
             db.Exec("INSERT INTO u VALUES('after the zeroed page')");
         },
         [](const std::string& path) { PatchFile(path, 0, std::string(kPageSize, '\0')); }, "pages taken from the log"},
        {"hot journal of a spilled transaction", "DELETE", "NORMAL",
         [&](LiveDatabase& db) {
             base(db);
             // Spilling the open transaction writes changed pages into the main file before
             // commit, leaving a hot journal beside it.
             db.Exec("PRAGMA cache_size=2");
             db.Exec("BEGIN");
             db.Exec("UPDATE t SET v = upper(v)");
             db.Exec("DELETE FROM t WHERE id % 3 = 0");
             db.Exec(Rows("t", 501, 900, "half-written"));
             db.Exec("CREATE TABLE u(a)");
         },
         nullptr, "pages put back"},
        {"hot journal written without syncs (records up to the end)", "DELETE", "OFF",
         [&](LiveDatabase& db) {
             base(db);
             db.Exec("PRAGMA cache_size=2");
             db.Exec("BEGIN");
             db.Exec("UPDATE t SET v = 'half ' || v");
         },
         nullptr, "pages put back"},
        {"journal whose header was zeroed at commit", "PERSIST", "NORMAL",
         [&](LiveDatabase& db) {
             base(db);
             // In PERSIST mode the journal stays after commit with its header zeroed, so it
             // changes nothing, and the main file alone already matches the reference
             // (changesState false).
             db.Exec("UPDATE t SET v = 'committed' WHERE id < 100");
         },
         nullptr, "is not hot and is ignored", false},
        {"log beside a main file behind foreign bytes", "WAL", "NORMAL",
         [&](LiveDatabase& db) {
             base(db);
             db.Exec("PRAGMA wal_checkpoint");
             db.Exec("UPDATE t SET v = 'in the log' WHERE id > 250");
         },
         nullptr, "pages taken from the log", true, 777},
    };
}

bool LogSays(const HeadlessHost& host, const std::string& text)
{
    // Each log line is converted to UTF-8 and searched for text as a substring.
    for (const std::u16string& line : host.LogLines())
        if (Utf16ToUtf8(line).find(text) != std::string::npos)
            return true;
    return false;
}

std::string Joined(const std::vector<std::u16string>& lines)
{
    std::string all;
    for (const std::u16string& line : lines)
        all += Utf16ToUtf8(line) + "\n";
    return all;
}

// Builds the case's pair and returns the source copy (in src) and the settled reference (in ref).
void BuildPair(const CompanionCase& c, const TempDir& live, const TempDir& src, const TempDir& ref)
{
    // Writes through a live connection in its own folder, so the copies capture the files while
    // the writer still holds them.
    LiveDatabase db(live.File("x.db"), c.journalMode, c.synchronous);
    c.write(db);
    CopyPair(live.File("x.db"), src.File("x.db"));
    CopyPair(live.File("x.db"), ref.File("x.db"));
    // Damage goes to both copies, so libsqlite3's view of the damaged pair is the expected result.
    if (c.damage)
    {
        c.damage(src.File("x.db"));
        c.damage(ref.File("x.db"));
    }
    if (c.foreignBytes != 0)
        WriteFileBytes(src.File("x.db"), std::string(c.foreignBytes, '~') + ReadFileBytes(src.File("x.db")));
}

TEST(CompanionFiles, RecoveredRowsAreWhatSqliteShowsForThePair)
{
    for (const CompanionCase& c : Cases())
    {
        SCOPED_TRACE(c.name);
        TempDir live, src, ref;
        BuildPair(c, live, src, ref);
        const std::string source = src.File("x.db");
        const std::vector<std::string> before = PairBytes(source);
        // Settled only after the source's bytes were recorded, and in its own folder, so rolling
        // back or checkpointing the reference cannot touch the source.
        SettleReference(ref.File("x.db"));

        HeadlessHost host;
        const RecoveryOutcome outcome = RunHeadlessRecovery(host, source, {false, true});
        ASSERT_TRUE(outcome.scanned && outcome.saved) << Joined(host.LogLines());
        const std::string repaired = src.File("Repaired_x.db");
        EXPECT_EQ(TableNames(repaired), TableNames(ref.File("x.db")));
        // An empty string from CompareDatabases means the two files hold the same rows.
        EXPECT_EQ(CompareDatabases(ref.File("x.db"), repaired), "") << Joined(host.LogLines());
        EXPECT_TRUE(LogSays(host, c.expectedLogText)) << Joined(host.LogLines());
        EXPECT_EQ(PairBytes(source), before) << "a source file changed";

        // The case means something only when the companion file changes what the main file shows.
        const std::string alone = live.File("alone.db");
        // Copies only the main file, without its companions, to see what it shows alone.
        std::filesystem::copy_file(source, alone);
        // The main file alone must differ from the reference exactly when the case says the
        // companion changes the state.
        EXPECT_EQ(CompareDatabases(ref.File("x.db"), alone).empty(), !c.changesState);
    }
}

// Older committed copies and the unfinished tail stay listed, readable, and outside the current state.
TEST(CompanionFiles, OverlayKeepsSupersededAndUncommittedFrames)
{
    // The first case leaves an open spilled transaction and rows rewritten after their first
    // commit, so both superseded and uncommitted frames exist.
    const CompanionCase c = Cases()[0];
    TempDir live, src, ref;
    BuildPair(c, live, src, ref);
    const std::string source = src.File("x.db");
    CompanionReport report;
    std::unique_ptr<Reader> reader = OpenConsistentState(CreateSourceReader(source), source, 0, {}, report);
    // A pair with a log is expected to open as an overlay over the main file.
    auto* overlay = dynamic_cast<OverlayReader*>(reader.get());
    ASSERT_NE(overlay, nullptr);
    std::size_t current = 0, superseded = 0, uncommitted = 0;
    std::vector<std::uint8_t> page(overlay->PageSize()), visible(overlay->PageSize());
    for (const PageVersion& v : overlay->PageVersions())
    {
        ASSERT_TRUE(overlay->ReadVersion(v, page.data()));
        current += v.state == PageVersionState::Current;
        superseded += v.IsSuperseded();
        uncommitted += v.state == PageVersionState::Uncommitted;
        // A current version must be byte for byte what a plain read at that page's offset returns.
        if (v.state == PageVersionState::Current)
        {
            ASSERT_TRUE(overlay->ReadAt((v.page - 1) * std::uint64_t{overlay->PageSize()}, visible.data(),
                                        overlay->PageSize()));
            EXPECT_EQ(page, visible) << "page " << v.page;
        }
    }
    // Each replaced page has exactly one current version.
    EXPECT_EQ(current, overlay->PagesReplaced());
    EXPECT_GT(superseded, 0u);
    EXPECT_GT(uncommitted, 0u);
    EXPECT_TRUE(report.walApplied);
}

// The dialog tells what it found; unticking reads the main file alone, as a file without companions.
TEST(CompanionFiles, DialogNoticesAndUntickedBoxes)
{
    const std::vector<CompanionCase> cases = Cases();
    // Case 0 has a log and case 6 a hot journal, so each notice is checked once with text and once
    // empty.
    for (const std::size_t i : {std::size_t{0}, std::size_t{6}})
    {
        const CompanionCase& c = cases[i];
        SCOPED_TRACE(c.name);
        TempDir live, src, ref;
        BuildPair(c, live, src, ref);
        const std::string source = src.File("x.db");

        CVarnelTolvaneProjApp app;
        HeadlessDialogs dialogs;
        CVarnelFileSettingDlg dialog(app, dialogs);
        // The dialog is initialised before a source is chosen, as it is when shown.
        dialog.OnInitDialog();
        dialog.BrowseTo(source);
        const bool wal = c.journalMode == "WAL";
        CompanionReport report;
        // A separate read of the pair supplies the counts the notices must quote.
        OpenConsistentState(CreateSourceReader(source), source, 0, {}, report);
        EXPECT_EQ(dialog.m_strWalNotice, wal ? u"Write-ahead log found: " + ToU16(report.walTransactions) +
                                                   u" committed transactions"
                                             : u"");
        EXPECT_EQ(dialog.m_strJournalNotice, wal ? u"" : u"Rollback journal found: " +
                                                             ToU16(report.journalPagesPutBack) +
                                                             u" pages of an unfinished transaction will be put back");
        // Both companion boxes are ticked after browsing to the source.
        EXPECT_TRUE(dialog.m_bWalChecked && dialog.m_bJournalChecked);

        // Unticked: the rows are those of the main file read alone.
        const std::string alone = ref.File("alone.db");
        std::filesystem::copy_file(source, alone);
        HeadlessHost plain, unticked;
        // alone.db is a copy of the main file with no companion files under its own name, so it
        // shows the main file by itself.
        plain.OpenAndScan(alone);
        // Setting both flags stands for unticking both boxes.
        unticked.app.m_bIgnoreWal = unticked.app.m_bIgnoreJournal = true;
        unticked.OpenAndScan(source);
        ASSERT_TRUE(plain.frame->m_pEngine && unticked.frame->m_pEngine);
        EXPECT_EQ(unticked.frame->m_nPageCount, plain.frame->m_nPageCount);
        EXPECT_EQ(unticked.Labels(kItemTables), plain.Labels(kItemTables));
        EXPECT_TRUE(LogSays(unticked, "not used")) << Joined(unticked.LogLines());
    }
}

// The log's checksum, kept here to craft logs whose checksums hold around hostile fields.
void AddToLogChecksum(const std::string& bytes, std::uint32_t& s1, std::uint32_t& s2)
{
    // Reads a big-endian 32-bit word at byte i.
    const auto word = [&](std::size_t i) {
        return (std::uint32_t{static_cast<std::uint8_t>(bytes[i])} << 24) |
               (std::uint32_t{static_cast<std::uint8_t>(bytes[i + 1])} << 16) |
               (std::uint32_t{static_cast<std::uint8_t>(bytes[i + 2])} << 8) | static_cast<std::uint8_t>(bytes[i + 3]);
    };
    // Works in 8-byte steps and carries s1 and s2 across calls, so the frame checksum continues
    // from the header's; trailing bytes short of a full step are ignored.
    for (std::size_t i = 0; i + 8 <= bytes.size(); i += 8)
    {
        s1 += word(i) + s2;
        s2 += word(i + 4) + s1;
    }
}

// A log of one commit frame for page whose commit claims databasePages; every checksum holds.
std::string CraftedLog(std::uint32_t page, std::uint32_t databasePages)
{
    // The same salts appear in the header and in the frame header, so the frame belongs to this
    // log.
    const std::string salts = BigEndian32(11) + BigEndian32(22);
    std::string header = BigEndian32(0x377f0683) + BigEndian32(3007000) + BigEndian32(kPageSize) + BigEndian32(0) + salts;
    std::uint32_t s1 = 0, s2 = 0;
    AddToLogChecksum(header, s1, s2);
    // The header checksum covers the fields before it and seeds the frame's checksum.
    header += BigEndian32(s1) + BigEndian32(s2);
    // The frame header holds the page number, then the database size after the commit; a nonzero
    // size marks a commit frame.
    const std::string frameStart = BigEndian32(page) + BigEndian32(databasePages);
    std::string data(kPageSize, '\0');
    data[0] = 0x0d; // an empty table leaf
    // The frame checksum covers the frame header's first eight bytes and the page data, continuing
    // from the header's values.
    AddToLogChecksum(frameStart, s1, s2);
    AddToLogChecksum(data, s1, s2);
    return header + frameStart + salts + BigEndian32(s1) + BigEndian32(s2) + data;
}

// A journal header padded to a 512-byte sector, then the records (page bytes all zero, checksum 0
// with nonce 0), then trailer.
std::string CraftedJournal(std::uint32_t records, std::uint32_t originalPages, std::uint32_t sectorSize,
                           const std::vector<std::uint32_t>& pages, const std::string& trailer = {})
{
    // Header fields after the 8 magic bytes: record count, nonce 0, original page count, sector
    // size, page size.
    std::string journal = std::string("\xd9\xd5\x05\xf9\x20\xa1\x63\xd7", 8) + BigEndian32(records) + BigEndian32(0) +
                          BigEndian32(originalPages) + BigEndian32(sectorSize) + BigEndian32(kPageSize);
    // Always padded to 512 bytes, whatever sectorSize claims, so the records start at 512.
    journal.resize(512, '\0');
    // Each record is a page number, a zeroed page and a checksum of zero.
    for (std::uint32_t page : pages)
        journal += BigEndian32(page) + std::string(kPageSize, '\0') + BigEndian32(0);
    return journal + trailer;
}

// Hostile companion files: the recovery ends normally, and where they give nothing usable the rows
// are those of the main file.
TEST(CompanionFiles, HostileCompanionsAreBounded)
{
    struct Hostile
    {
        std::string name, suffix, bytes;
        // When true, the saved rows must equal those of the main file copied before the companion
        // was written.
        bool sameAsMain;
    };
    const std::vector<Hostile> cases = {
        {"empty log", "-wal", "", true},
        {"log of junk", "-wal", std::string(100, '\x37'), true},
        {"log claiming 4 billion pages for page 4 billion", "-wal", CraftedLog(4000000000u, 0xFFFFFFFFu), true},
        {"log replacing page 1 by an empty leaf", "-wal", CraftedLog(1, 0xFFFFFFFFu), false},
        {"journal claiming 4 billion original pages", "-journal",
         CraftedJournal(0xFFFFFFFFu, 0xFFFFFFFFu, 512, {3000000, 4000000000u}), true},
        {"journal with an impossible sector size", "-journal", CraftedJournal(1, 10, 3, {2}), true},
        {"journal naming a super-journal longer than itself", "-journal",
         CraftedJournal(0, 1000, 512, {}, BigEndian32(0xFFFFFFF0u) + BigEndian32(0) +
                                            std::string("\xd9\xd5\x05\xf9\x20\xa1\x63\xd7", 8)),
         true},
    };
    for (const Hostile& c : cases)
    {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string source = dir.File("x.db");
        MakeSqlite3Database(source, {"CREATE TABLE t(id INTEGER PRIMARY KEY, v TEXT)", Rows("t", 1, 300, "row")},
                            kPageSize);
        const std::string main = dir.File("main_only.db");
        std::filesystem::copy_file(source, main);
        // Written even when empty, so the empty log case has a zero-length file beside the source.
        WriteFileBytes(source + c.suffix, c.bytes);

        HeadlessHost host;
        const RecoveryOutcome outcome = RunHeadlessRecovery(host, source, {true, true});
        EXPECT_FALSE(outcome.faulted) << Joined(host.LogLines());
        // Cases that change the state are checked only for ending without a fault.
        if (c.sameAsMain)
        {
            ASSERT_TRUE(outcome.saved) << Joined(host.LogLines());
            EXPECT_EQ(CompareDatabases(main, dir.File("Repaired_x.db")), "") << Joined(host.LogLines());
        }
    }
}

// A SQLite 2.1 file keeps a journal of another format: one beside it is named in the log, not read.
TEST(CompanionFiles, JournalBesideASqlite2FileIsOnlyNamed)
{
    TempDir dir;
    const std::string source = dir.File("basic.db");
    std::filesystem::copy_file(std::string(VARNEL_FIXTURES_DIR) + "/sqlite2/basic.db", source);
    // The journal names page 1 with a zeroed page; reading it would change what the scan finds.
    WriteFileBytes(source + "-journal", CraftedJournal(1, 1, 512, {1}));
    HeadlessHost with, without;
    with.OpenAndScan(source);
    EXPECT_TRUE(LogSays(with, "lies beside this SQLite 2.1 database")) << Joined(with.LogLines());
    // The same file is scanned again without the journal; equal labels and schema show the journal
    // was not read.
    std::filesystem::remove(source + "-journal");
    without.OpenAndScan(source);
    ASSERT_TRUE(with.frame->m_pEngine && without.frame->m_pEngine);
    EXPECT_EQ(with.Labels(kItemTables), without.Labels(kItemTables));
    EXPECT_EQ(TableDescriptors(with.frame->m_pEngine->m_schema), TableDescriptors(without.frame->m_pEngine->m_schema));
}

} // namespace

