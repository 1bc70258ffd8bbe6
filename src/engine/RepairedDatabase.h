#pragma once
// The file of one save. It is written under a temporary name in the destination folder
// ("<target>.tmp-<pid>") and takes the target's name only once it is complete (flushed to disk, then
// renamed over it): a stopped, failed or killed save never leaves a torn file under the target's name,
// and an earlier repaired database stays until the new one replaces it whole.
#include "engine/GuardedConnection.h"

#include <cstdint>
#include <optional>
#include <string>

namespace varnel {

class EngineHost;

// Source folder (up to the last '/' or '\') + "Repaired_" + file name.
std::u16string MakeRepairedPath(const std::u16string& sourcePath);
std::string MakeRepairedPath(const std::string& sourcePathUtf8);

// When the target exists, asks the user whether it may be replaced; nothing is deleted here (the
// complete new file replaces it at the end). False when the user declines.
bool ConfirmReplaceRepairedFile(EngineHost& host, const std::u16string& path, const std::string& pathUtf8);

// "<target>.tmp-<pid>" of this process.
std::string TemporaryPathFor(const std::string& targetUtf8);
// Removes temporary files of target left by processes that no longer run (never another running
// save's file).
void RemoveStaleTemporaryFiles(const std::string& targetUtf8);

enum class RepairedTextEncoding { Utf8, Utf16le, Utf16be };

// Values of the source's header that applications read to decide their schema migrations.
struct RepairedHeaderValues
{
    std::int32_t userVersion = 0;
    std::int32_t applicationId = 0;
};

class RepairedDatabase
{
public:
    RepairedDatabase(EngineHost& host, std::string targetUtf8, RepairedTextEncoding encoding,
                     std::optional<RepairedHeaderValues> header = std::nullopt);
    // Removes the temporary file unless Complete succeeded.
    ~RepairedDatabase();
    RepairedDatabase(const RepairedDatabase&) = delete;
    RepairedDatabase& operator=(const RepairedDatabase&) = delete;

    // Creates and configures the temporary file once; a failure is logged once (with the system's
    // reason) and every later call fails.
    bool EnsureOpen();
    GuardedConnection& Connection() { return m_connection; }
    // Counts an object the save made (true) or could not make (false).
    void CountObject(bool made) { ++(made ? m_nMade : m_nFailed); }
    // True when the save wrote something, or had nothing to write; false when the file could not be
    // opened or no ticked object could be made.
    bool WroteSomething() const { return !m_bTried || (m_bOpen && (m_nMade > 0 || m_nFailed == 0)); }
    // Closes the database, flushes it to disk and renames it over the target. False (logged, with the
    // reason) when that fails; the temporary file is then removed.
    bool Complete();
    bool Opened() const { return m_bOpen; }

private:
    void Fail(const std::string& what, int errorNumber);

    EngineHost& m_host;
    std::string m_strTarget;
    std::string m_strTemporary;
    RepairedTextEncoding m_nEncoding;
    std::optional<RepairedHeaderValues> m_header;
    bool m_bTried = false;
    bool m_bOpen = false;
    bool m_bCompleted = false;
    std::uint64_t m_nMade = 0;
    std::uint64_t m_nFailed = 0;
    GuardedConnection m_connection;
};

} // namespace varnel
