#include "engine/RepairedDatabase.h"

#include "platform/TextConvert.h"
#include "engine/EngineHost.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <sqlite3.h>
#include <unistd.h>

namespace varnel {

namespace {

constexpr char16_t kRepairedPrefix16[] = u"Repaired_";
constexpr char kRepairedPrefix[] = "Repaired_";
constexpr char kTemporaryMark[] = ".tmp-";
// Files the library may leave beside a database: never carried over to a new one.
constexpr const char* kSideFiles[] = {"-journal", "-wal", "-shm"};

// Inserts the prefix after the last slash or backslash: "/data/a.db" gives "/data/Repaired_a.db",
// and "a.db" gives "Repaired_a.db".
template <class String> String RepairedPathOf(const String& path, const typename String::value_type* prefix)
{
    const auto slash = path.find_last_of(String{static_cast<typename String::value_type>('/'),
                                                static_cast<typename String::value_type>('\\')});
    const std::size_t cut = slash == String::npos ? 0 : slash + 1;
    return path.substr(0, cut) + prefix + path.substr(cut);
}

// u8path reads the string as UTF-8 rather than the native narrow encoding.
std::filesystem::path FsPath(const std::string& utf8) { return std::filesystem::u8path(utf8); }

void RemoveWithSideFiles(const std::string& path)
{
    std::error_code ec;
    // Errors are ignored, since a file that does not exist is the usual case.
    std::filesystem::remove(FsPath(path), ec);
    for (const char* suffix : kSideFiles)
        std::filesystem::remove(FsPath(path + suffix), ec);
}

// Signal 0 only probes. Success, or EPERM for a process owned by another user, means it is alive;
// a pid of 0 or below never counts.
bool ProcessRuns(long pid) { return pid > 0 && (::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM); }

// Flushes a file or folder to disk; folders are flushed so that the rename itself survives a crash.
bool Flush(const std::string& path, int& errorNumber)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
    {
        errorNumber = errno;
        return false;
    }
    const bool ok = ::fsync(fd) == 0 || errno == EINVAL; // some file systems cannot flush a folder
    if (!ok)
        errorNumber = errno;
    ::close(fd);
    return ok;
}

std::string FolderOf(const std::string& path)
{
    const std::size_t slash = path.find_last_of('/');
    // With no slash, the folder is "."; "/a.db" gives "/", and "/x/a.db" gives "/x".
    return slash == std::string::npos ? std::string(".") : slash == 0 ? std::string("/") : path.substr(0, slash);
}

} // namespace

std::u16string MakeRepairedPath(const std::u16string& sourcePath) { return RepairedPathOf(sourcePath, kRepairedPrefix16); }
std::string MakeRepairedPath(const std::string& sourcePathUtf8) { return RepairedPathOf(sourcePathUtf8, kRepairedPrefix); }

std::string TemporaryPathFor(const std::string& targetUtf8)
{
    // Target "r.db" saved by pid 4321 gives "r.db.tmp-4321", so two processes saving to one target
    // use separate files.
    return targetUtf8 + kTemporaryMark + std::to_string(static_cast<long>(::getpid()));
}

void RemoveStaleTemporaryFiles(const std::string& targetUtf8)
{
    namespace fs = std::filesystem;
    const fs::path target = FsPath(targetUtf8);
    const std::string prefix = target.filename().string() + kTemporaryMark;
    std::error_code ec;
    // An unreadable folder leaves ec set, and the loop then removes nothing.
    fs::directory_iterator it(target.parent_path().empty() ? fs::path(".") : target.parent_path(), ec);
    for (; !ec && it != fs::directory_iterator(); it.increment(ec))
    {
        const std::string name = it->path().filename().string();
        if (name.rfind(prefix, 0) != 0)
            continue;
        const std::string rest = name.substr(prefix.size());
        // "r.db.tmp-4321-wal" splits into pid "4321" and suffix "-wal"; only the bare file and its
        // three side files qualify.
        const std::size_t digits = rest.find_first_not_of("0123456789");
        const std::string pid = rest.substr(0, digits);
        const std::string suffix = digits == std::string::npos ? std::string() : rest.substr(digits);
        const bool sideFile = suffix.empty() || suffix == "-journal" || suffix == "-wal" || suffix == "-shm";
        // More than 9 digits is skipped, so stol stays within long. A running process's file is
        // kept, this process's own included.
        if (pid.empty() || pid.size() > 9 || !sideFile || ProcessRuns(std::stol(pid)))
            continue;
        std::error_code removeError;
        fs::remove(it->path(), removeError);
    }
}

bool ConfirmReplaceRepairedFile(EngineHost& host, const std::u16string& path, const std::string& pathUtf8)
{
    std::error_code ec;
    // A dangling symlink makes exists false, so is_symlink is checked as well.
    if (std::filesystem::exists(FsPath(pathUtf8), ec) || std::filesystem::is_symlink(FsPath(pathUtf8), ec))
    {
        const std::u16string question = u"The Database File " + path +
                                        u" Already exist.\n Exisitng file will be Deleted. Do you want to Continue ?";
        if (host.ShowMessage(question, kAppTitle, MsgButtons::YesNo) != MsgResult::Yes)
            return false;
    }
    return true;
}

RepairedDatabase::RepairedDatabase(EngineHost& host, std::string targetUtf8, RepairedTextEncoding encoding,
                                   std::optional<RepairedHeaderValues> header)
    : m_host(host), m_strTarget(std::move(targetUtf8)), m_strTemporary(TemporaryPathFor(m_strTarget)),
      m_nEncoding(encoding), m_header(header)
{
}

RepairedDatabase::~RepairedDatabase()
{
    m_connection.Close();
    // Only a tried, uncompleted save has a temporary to remove; the connection is closed first.
    if (m_bTried && !m_bCompleted)
        RemoveWithSideFiles(m_strTemporary);
}

void RepairedDatabase::Fail(const std::string& what, int errorNumber)
{
    std::string reason = what;
    // An errorNumber of 0 means the reason is already in what.
    if (errorNumber != 0)
        reason += std::string(": ") + std::strerror(errorNumber);
    m_host.m_saveResult.m_strError = reason;
    m_host.AppendLogLine(u"Error: " + Utf8ToUtf16(reason));
}

bool RepairedDatabase::EnsureOpen()
{
    // Later calls return the first outcome without retrying or logging again.
    if (m_bTried)
        return m_bOpen;
    m_bTried = true;
    // Stale files and this process's own leftover go first, so that the O_EXCL create below meets
    // no file of this process.
    RemoveStaleTemporaryFiles(m_strTarget);
    RemoveWithSideFiles(m_strTemporary);
    // Made here first, so that a folder we may not write names the system's reason.
    const int fd = ::open(m_strTemporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0)
    {
        Fail("the repaired database " + m_strTarget + " cannot be written", errno);
        return false;
    }
    ::close(fd);
    std::string error;
    if (!m_connection.Open(m_strTemporary, error))
    {
        Fail("the repaired database " + m_strTarget + " cannot be written: " + error, 0);
        return false;
    }
    // Written in one pass into a file nobody else uses: no fsync until the end, the undo journal in
    // memory, a modest page cache (rows arrive in key order; a larger cache only grew the peak memory
    // and slowed the index builds). The rename at the end is what makes the file appear.
    const char* encoding = m_nEncoding == RepairedTextEncoding::Utf16le   ? "UTF-16le"
                           : m_nEncoding == RepairedTextEncoding::Utf16be ? "UTF-16be"
                                                                          : "UTF-8";
    std::string setup = std::string("PRAGMA encoding='") + encoding +
                        "'; PRAGMA journal_mode=MEMORY; PRAGMA synchronous=OFF; "
                        "PRAGMA locking_mode=EXCLUSIVE; PRAGMA cache_size=-8192;";
    // user_version and application_id are copied only when header values were passed.
    if (m_header)
        setup += "PRAGMA user_version=" + std::to_string(m_header->userVersion) +
                 "; PRAGMA application_id=" + std::to_string(m_header->applicationId) + ";";
    if (!m_connection.ExecTrusted(setup, error))
    {
        Fail("the repaired database " + m_strTarget + " cannot be written: " + error, 0);
        m_connection.Close();
        return false;
    }
    m_bOpen = true;
    return true;
}

bool RepairedDatabase::Complete()
{
    // Nothing can be renamed when EnsureOpen never succeeded.
    if (!m_bOpen)
        return false;
    // Closing comes before the flush so that the connection's last writes are in the file.
    m_connection.Close();
    int errorNumber = 0;
    if (!Flush(m_strTemporary, errorNumber))
    {
        Fail("the repaired database " + m_strTarget + " cannot be written", errorNumber);
        return false;
    }
    // Leftovers of an earlier connection to the target would be applied to the new file.
    for (const char* suffix : kSideFiles)
    {
        std::error_code ec;
        std::filesystem::remove(FsPath(m_strTarget + suffix), ec);
    }
    // The temporary lies in the target's folder, so the rename replaces an existing target in one
    // step.
    if (::rename(m_strTemporary.c_str(), m_strTarget.c_str()) != 0)
    {
        Fail("the repaired database " + m_strTarget + " cannot be written", errno);
        return false;
    }
    m_bCompleted = true;
    // The folder flush's result is ignored because the file already has the target's name.
    Flush(FolderOf(m_strTarget), errorNumber);
    return true;
}

} // namespace varnel
