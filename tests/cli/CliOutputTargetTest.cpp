// Where varnel-recover writes, and what its exit status says: 0 only when the repaired database was
// written completely; a stopped or failed run never leaves a torn file under the output's name.
#include "engine/v3/RecoverySupport.h"
#include "support/HeadlessHost.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sqlite3.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace varnel::test;

namespace {

// exitCode stays -1 when the child did not end through exit, for example when a signal killed it;
// Finish sets it that way.
struct CliResult
{
    int exitCode = -1;
    std::string out, err;
};

// Reads the whole file as raw bytes, so UTF-8 and embedded escapes arrive unchanged.
std::string ReadText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Starts the CLI with stdout and stderr in files; stdin is /dev/null (questions are answered No).
pid_t Start(const TempDir& dir, std::vector<std::string> args)
{
    // The parent gets the pid back at once without waiting, so a test can act on the running CLI
    // (the SIGTERM test signals it) before calling Finish.
    const pid_t pid = ::fork();
    if (pid == 0)
    {
        const int in = ::open("/dev/null", O_RDONLY);
        // out.txt and err.txt are truncated on every start, and every run in one TempDir uses the
        // same names, so runs must follow one another and each result must be read before the next
        // start.
        const int out = ::open(dir.File("out.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int err = ::open(dir.File("err.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ::dup2(in, 0), ::dup2(out, 1), ::dup2(err, 2);
        // The CLI path also becomes argv[0].
        args.insert(args.begin(), VARNEL_CLI_PATH);
        std::vector<char*> argv;
        // args is a by-value copy, so data() gives writable char pointers that stay valid until
        // execv replaces the process.
        for (std::string& a : args)
            argv.push_back(a.data());
        // execv needs the argument array to end with a null pointer.
        argv.push_back(nullptr);
        ::execv(VARNEL_CLI_PATH, argv.data());
        ::_exit(127);
    }
    return pid;
}

CliResult Finish(const TempDir& dir, pid_t pid)
{
    int status = 0;
    ::waitpid(pid, &status, 0);
    // Waiting first guarantees both files are complete before they are read; WEXITSTATUS is used
    // only after a normal exit, so a death by signal gives -1 and cannot be confused with exit
    // status 1.
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, ReadText(dir.File("out.txt")), ReadText(dir.File("err.txt"))};
}

// Blocking form: start, then wait for that same pid.
CliResult RunCli(const TempDir& dir, const std::vector<std::string>& args) { return Finish(dir, Start(dir, args)); }

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Looks only at the folder's direct entries; any name containing ".tmp-" counts, the form a save's
// temporary file takes (for example Repaired_s.db.tmp-<pid> in the last test).
bool HasTemporaryFile(const std::string& folder)
{
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        if (entry.path().filename().string().find(".tmp-") != std::string::npos)
            return true;
    return false;
}

std::string Source(const TempDir& dir)
{
    const std::string path = dir.File("s.db");
    // Two rows plus non-default user_version and application_id values, so a test can check that
    // header fields reach the output; the pages are 1024 bytes.
    MakeSqlite3Database(path,
                        {"CREATE TABLE t(id INTEGER PRIMARY KEY, v TEXT)", "INSERT INTO t VALUES(1, 'a'), (2, 'b')",
                         "PRAGMA user_version = 42", "PRAGMA application_id = -559038737"},
                        1024);
    return path;
}

std::string Pragma(const std::string& path, const std::string& name)
{
    sqlite3* db = nullptr;
    sqlite3_open(path.c_str(), &db);
    sqlite3_stmt* stmt = nullptr;
    std::string value;
    if (sqlite3_prepare_v2(db, ("PRAGMA " + name).c_str(), -1, &stmt, nullptr) == SQLITE_OK &&
        sqlite3_step(stmt) == SQLITE_ROW)
        value = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0));
    sqlite3_finalize(stmt);
    sqlite3_close(db);
    return value;
}

TEST(CliOutputTarget, OutputOptionWritesThereAndKeepsTheHeaderValues)
{
    TempDir dir;
    const std::string source = Source(dir);
    // The target's folder exists here; the missing-folder case in the next test is the counterpart
    // that must fail.
    std::filesystem::create_directory(dir.File("out"));
    const std::string target = dir.File("out/recovered.db");
    const CliResult run = RunCli(dir, {"-o", target, "--log-dir", dir.Path(), source});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_TRUE(Contains(run.out, "Repaired database: " + target + "\n")) << run.out;
    // With -o given, nothing is written under the default Repaired_ name beside the source.
    EXPECT_FALSE(std::filesystem::exists(dir.File("Repaired_s.db")));
    EXPECT_EQ(CompareDatabases(source, target), "");
    EXPECT_EQ(Pragma(target, "user_version"), "42");
    EXPECT_EQ(Pragma(target, "application_id"), "-559038737");
    // The temporary file used while saving is gone once the save has finished.
    EXPECT_FALSE(HasTemporaryFile(dir.File("out")));
}

TEST(CliOutputTarget, ExitStatusesSayWhatHappened)
{
    TempDir dir;
    const std::string source = Source(dir);
    const std::string sourceBytes = ReadText(source);
    struct Case
    {
        std::vector<std::string> args;
        int exitCode;
        std::string err;
    };
    // Naming the source itself or its -wal companion as output is refused with status 2; a target
    // in a folder that does not exist fails with 1 and the system's error text; a missing source
    // fails with 1. The empty err there matches any stderr, because find of an empty string
    // returns 0.
    const std::vector<Case> cases = {
        {{"-o", source, source}, 2, "names the source file"},
        {{"--output", source + "-wal", source}, 2, "names the source file"},
        {{"-o", dir.File("missing/r.db"), source}, 1, "cannot be written: No such file or directory"},
        {{dir.File("absent.db")}, 1, ""},
    };
    for (const Case& c : cases)
    {
        // --log-dir comes first so each run's logs stay inside the temporary folder.
        std::vector<std::string> args = {"--log-dir", dir.Path()};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const CliResult run = RunCli(dir, args);
        EXPECT_EQ(run.exitCode, c.exitCode) << c.args[0] << "\n" << run.err;
        EXPECT_TRUE(Contains(run.err, c.err)) << run.err;
    }
    // None of the runs, including those that named the source as output, changed a byte of it.
    EXPECT_EQ(ReadText(source), sourceBytes);

    // A file whose page size value is illegal and whose pages tell none: the scan finds nothing, so
    // nothing is written.
    std::string bytes = sourceBytes;
    // Bytes 16 and 17 of a SQLite 3 header hold the page size, big-endian.
    bytes[16] = '\x03', bytes[17] = '\x00'; // 768 is no power of two
    // Everything after the 100-byte header becomes 'x', so no page carries any structure the scan
    // could use.
    bytes.replace(100, bytes.size() - 100, std::string(bytes.size() - 100, 'x'));
    std::ofstream(dir.File("bad.db"), std::ios::binary) << bytes;
    const CliResult bad = RunCli(dir, {"--log-dir", dir.Path(), dir.File("bad.db")});
    EXPECT_EQ(bad.exitCode, 1) << bad.out << bad.err;
    // A run that recovers nothing leaves no file under the default output name.
    EXPECT_FALSE(std::filesystem::exists(dir.File("Repaired_bad.db")));
}

TEST(CliOutputTarget, SigtermStopsTheSaveAndKeepsTheEarlierFile)
{
    TempDir dir;
    const std::string source = dir.File("big.db");
    // 600000 rows of 80-digit text make the save last long enough to be interrupted while it runs.
    MakeSqlite3Database(source,
                        {"CREATE TABLE big(id INTEGER PRIMARY KEY, v TEXT)",
                         "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x+1 FROM c WHERE x<600000) "
                         "INSERT INTO big SELECT x, printf('%080d', x) FROM c"},
                        4096);
    const std::string repaired = dir.File("Repaired_big.db");
    // A file already stands at the default output name; it must still hold this text after the
    // interrupted save.
    std::ofstream(repaired, std::ios::binary) << "an earlier repaired database";
    // Start rather than RunCli, so the test can send a signal while the CLI works; --yes answers
    // its question so the save begins.
    const pid_t pid = Start(dir, {"--yes", "--log-dir", dir.Path(), source});
    // The save starts right after the objects are counted.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    // Polls stdout every 5 ms for "Found ", giving up after 60 seconds so a CLI that never prints
    // it cannot hang the test.
    while (!Contains(ReadText(dir.File("out.txt")), "Found ") && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // A short extra wait so SIGTERM lands inside the save rather than before it starts.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ::kill(pid, SIGTERM);
    const CliResult run = Finish(dir, pid);
    // Status 1, rather than the -1 that Finish gives for a death by signal, shows the CLI caught
    // SIGTERM and ended on its own.
    EXPECT_EQ(run.exitCode, 1) << run.out << run.err;
    EXPECT_TRUE(Contains(run.err, "stopped")) << run.err;
    EXPECT_FALSE(Contains(run.out, "Repaired database:")) << run.out;
    EXPECT_EQ(ReadText(repaired), "an earlier repaired database");
    // The stopped save also removed its temporary file.
    EXPECT_FALSE(HasTemporaryFile(dir.Path()));
}

TEST(CliOutputTarget, ALaterRunRemovesOnlyTemporaryFilesOfEndedProcesses)
{
    TempDir dir;
    const std::string source = Source(dir);
    const std::string repaired = dir.File("Repaired_s.db");
    // A process id that cannot run (above the kernel's limit), and this test's own.
    const std::string dead = repaired + ".tmp-999999999", alive = repaired + ".tmp-" + std::to_string(::getppid());
    std::ofstream(dead) << "torn";
    std::ofstream(alive) << "another save";
    // The stale temporary files must not keep the run from succeeding.
    ASSERT_EQ(RunCli(dir, {"--log-dir", dir.Path(), source}).exitCode, 0);
    // Only the file whose name holds an impossible pid is removed; the one naming a running
    // process is kept.
    EXPECT_FALSE(std::filesystem::exists(dead));
    EXPECT_TRUE(std::filesystem::exists(alive));
    EXPECT_EQ(CompareDatabases(source, repaired), "");
}

} // namespace

namespace {

// --report writes the damage report as JSON: per table the rows and the damaged pages with their
// reasons, the integrity check of the output, the source's digest before and after.
TEST(CliOutputTarget, ReportNamesTheDamageAndTheDigests)
{
    TempDir dir;
    const std::string source = dir.File("d.db");
    MakeSqlite3Database(source,
                        {"CREATE TABLE t(id INTEGER PRIMARY KEY, v TEXT)",
                         "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x+1 FROM c WHERE x<400) "
                         "INSERT INTO t SELECT x, printf('value %05d', x) FROM c"},
                        1024);
    // One leaf's page type byte destroyed: the walk skips that page and says why.
    std::string bytes = ReadText(source);
    // Byte offset divided by the 1024-byte page size gives the page's 0-based index; an offset of
    // 5300 gives index 5, which is page 6.
    const std::size_t leaf = bytes.find("value 00200") / 1024; // 0-based page index
    // The first byte of a b-tree page holds its type, and 0x07 is none of SQLite's four page
    // types; the page is not page 1, so its b-tree header does start at offset 0.
    bytes[leaf * 1024] = '\x07';
    std::ofstream(source, std::ios::binary | std::ios::trunc) << bytes;
    const std::string json = dir.File("report.json");
    const CliResult run = RunCli(dir, {"--report", json, "--log-dir", dir.Path(), source});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const std::string report = ReadText(json);
    EXPECT_TRUE(Contains(report, "\"sound\": false")) << report;
    EXPECT_TRUE(Contains(report, "\"pages_damaged\": 1")) << report;
    // The report numbers pages from 1, hence leaf + 1.
    EXPECT_TRUE(Contains(report, "Page " + std::to_string(leaf + 1) + " is not a table page")) << report;
    EXPECT_TRUE(Contains(report, "\"integrity_check\": \"ok\"")) << report;
    EXPECT_TRUE(Contains(run.out, "1 of ")) << run.out;
    EXPECT_TRUE(Contains(run.out, "(unchanged)")) << run.out;
    // 18 and 17 are the lengths of the key texts up to and including the value's opening quote; a
    // SHA-256 digest in hex is 64 characters.
    const std::size_t before = report.find("\"sha256_before\": \"") + 18;
    const std::size_t after = report.find("\"sha256_after\": \"") + 17;
    // Equal digests show that recovery left the source file untouched.
    EXPECT_EQ(report.substr(before, 64), report.substr(after, 64));

    // A sound file says so plainly.
    const std::string sound = Source(dir);
    // --yes so the run reaches its end without waiting on a question.
    const CliResult plain = RunCli(dir, {"--yes", "--log-dir", dir.Path(), sound});
    EXPECT_TRUE(Contains(plain.out, "The file is sound")) << plain.out;
}

} // namespace
