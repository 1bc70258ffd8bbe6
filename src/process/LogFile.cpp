/*
 * Writes a UTF-16LE text log through one FILE handle guarded by m_mutex. Create builds the file
 * name from the local time, appends to a file of that name or creates it, writes the byte-order
 * mark only into an empty file, then a banner; WriteLine encodes each line and flushes it right
 * away. Create calls Close before taking the lock, and WriteUtf16 takes no lock because its
 * callers already hold it.
 */
#include "process/LogFile.h"

#include <cstring>
#include <sys/stat.h>

namespace varnel {
namespace {

constexpr char kByteOrderMark[] = "\xFF\xFE"; // UTF-16 little-endian
constexpr std::size_t kBannerWidth = 80;       // asterisks of the banner that opens each start

} // namespace

LogFile::~LogFile() { Close(); }

// Fields are printed without padding; tm_mon counts from 0 and tm_year from 1900, hence the +1 and
// +1900.
std::string LogFile::FileNameFor(const std::tm& t)
{
    // snprintf cuts the name at the buffer's end rather than write past it.
    char name[96];
    std::snprintf(name, sizeof name, "VarnelSQLite_log_%d-%d-%d-%d-%d-%d.txt", t.tm_mday, t.tm_mon + 1,
                  t.tm_year + 1900, t.tm_hour, t.tm_min, t.tm_sec);
    return name;
}

bool LogFile::Create(const std::string& folder, std::time_t now)
{
    // Releases a handle from an earlier Create; this must run before the lock_guard because Close
    // locks m_mutex itself and std::mutex is not recursive.
    Close();
    std::lock_guard lock(m_mutex);
    // Path() stays empty on every failing return below.
    m_strLogPath.clear();
    if (folder.empty())
        return false;
    std::tm local{};
    localtime_r(&now, &local);
    std::string dir = folder;
    // back() is safe here: the empty folder returned above.
    if (dir.back() != '/')
        dir.push_back('/');
    m_strLogPath = dir + FileNameFor(local);

    // A log of the same second already exists: append to it (its byte-order mark stays the only one).
    struct stat st{};
    const bool exists = ::stat(m_strLogPath.c_str(), &st) == 0;
    // "r+b" opens an existing log without truncating it; "w+b" creates a new one.
    m_pFile = std::fopen(m_strLogPath.c_str(), exists ? "r+b" : "w+b");
    // Seeking to the end makes every write that follows append after the earlier runs' text.
    if (!m_pFile || (exists && std::fseek(m_pFile, 0, SEEK_END) != 0))
    {
        if (m_pFile)
            std::fclose(m_pFile);
        m_pFile = nullptr;
        m_strLogPath.clear(); // no file: nobody should be told to look for one
        return false;
    }
    // The size check also covers an existing but empty file; the -1 leaves out the literal's
    // terminating null.
    if (!exists || st.st_size == 0)
        std::fwrite(kByteOrderMark, 1, sizeof kByteOrderMark - 1, m_pFile);
    WriteUtf16(u"\r\n" + std::u16string(kBannerWidth, u'*') + u"\r\n");
    std::fflush(m_pFile);
    return true;
}

// Low byte first whatever the host's byte order, e.g. u'*' (0x002A) becomes 0x2A then 0x00.
void LogFile::WriteUtf16(const std::u16string& text)
{
    if (!m_pFile)
        return;
    std::string bytes(text.size() * 2, '\0');
    for (std::size_t i = 0; i < text.size(); ++i)
    {
        bytes[2 * i] = static_cast<char>(text[i] & 0xFF);
        bytes[2 * i + 1] = static_cast<char>(text[i] >> 8);
    }
    std::fwrite(bytes.data(), 1, bytes.size(), m_pFile);
}

void LogFile::WriteLine(const std::u16string& text)
{
    std::lock_guard lock(m_mutex);
    if (!m_pFile)
        return;
    WriteUtf16(text + u"\r\n");
    std::fflush(m_pFile);
}

void LogFile::Close()
{
    std::lock_guard lock(m_mutex);
    if (m_pFile)
    {
        std::fclose(m_pFile);
        m_pFile = nullptr;
    }
}

bool LogFile::IsOpen() const
{
    std::lock_guard lock(m_mutex);
    return m_pFile != nullptr;
}

} // namespace varnel
