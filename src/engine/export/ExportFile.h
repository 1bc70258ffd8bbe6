#pragma once
// An output file of an export as a std::ostream over a file descriptor, so that a file inside the
// export folder is created relative to the folder and never through a symbolic link, and every failed
// write (a full disk) is seen.
#include <memory>
#include <ostream>
#include <streambuf>
#include <string>
#include <vector>

namespace varnel {

class ExportFile
{
public:
    // name inside the folder open as folderFd: created or emptied, never followed when it is a link.
    static std::unique_ptr<ExportFile> CreateIn(int folderFd, const std::string& name, std::string& error);
    // A path the user gave: created or emptied (a link is followed, as the user named it).
    static std::unique_ptr<ExportFile> Create(const std::string& path, std::string& error);
    ~ExportFile();
    ExportFile(const ExportFile&) = delete;
    ExportFile& operator=(const ExportFile&) = delete;

    std::ostream& Stream() { return m_stream; }
    // Writes what is buffered and closes; false (with error) when any write failed.
    bool Close(std::string& error);

private:
    class Buffer : public std::streambuf
    {
    public:
        explicit Buffer(int fd);
        bool Flush();
        int Errno() const { return m_nErrno; }

    protected:
        int_type overflow(int_type c) override;
        int sync() override;

    private:
        int m_nFd;
        int m_nErrno = 0;
        std::vector<char> m_vBuffer;
    };

    explicit ExportFile(int fd);

    int m_nFd;
    Buffer m_buffer;
    std::ostream m_stream;
};

} // namespace varnel
