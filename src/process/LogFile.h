#pragma once
// The UTF-16LE log file: "VarnelSQLite_log_" + d-m-yyyy-h-m-s + ".txt" in the desktop folder, started
// with a byte-order mark (new files only) and a banner of 80 asterisks per start.
#include <cstdio>
#include <ctime>
#include <mutex>
#include <string>

namespace varnel {

class LogFile
{
public:
    ~LogFile();
    // Opens (or appends to) the log file in folder for the local time now; false when it cannot, and
    // Path() is then empty.
    bool Create(const std::string& folder, std::time_t now);
    // Writes text + "\r\n" as UTF-16LE; nothing when the file is not open.
    void WriteLine(const std::u16string& text);
    void Close();
    bool IsOpen() const;
    const std::string& Path() const { return m_strLogPath; }

    // "VarnelSQLite_log_3-2-2024-7-5-9.txt" for 3 February 2024 07:05:09.
    static std::string FileNameFor(const std::tm& local);

private:
    void WriteUtf16(const std::u16string& text);
    mutable std::mutex m_mutex;
    std::FILE* m_pFile = nullptr;
    std::string m_strLogPath;
};

} // namespace varnel
