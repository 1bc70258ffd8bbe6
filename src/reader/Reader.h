#pragma once
// Random access to the bytes of the source file. Three kinds, chosen by CreateSourceReader in this order:
// Reader_Buffer (whole file in memory), Reader_MemoryMapped (read-only mapping), Reader_Disk (positioned
// reads on a descriptor). Every Read and Seek is bounds-checked and reports failure; a failed Read copies
// nothing and leaves the position where it was.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace varnel {

class Reader
{
public:
    Reader() = default;
    virtual ~Reader() = default;
    // A reader owns its open file, mapping or block: it is never copied.
    Reader(const Reader&) = delete;
    Reader& operator=(const Reader&) = delete;

    // Copies count bytes from the position into dest and advances; false (nothing copied) when the
    // bytes are not all inside the file. The base serves no file: it fails.
    virtual bool Read(void* dest, std::uint32_t count) { (void)dest, (void)count; return false; }
    // Moves to offset from the start of the file (moveMethod 0, the only one used). Fails in the base.
    virtual bool Seek(std::uint64_t offset, std::int64_t moveMethod = 0) { (void)offset, (void)moveMethod; return false; }
    // Opens path read-only (mode 0); true when the reader can serve reads. Fails in the base.
    virtual bool Open(std::string path, std::uint32_t mode = 0) { (void)path, (void)mode; return false; }
    virtual std::uint64_t Tell() { return m_nPosition; }
    virtual std::uint64_t Close() { return 0; }

    // count bytes at offset into dest: the common step of every decoder. False (nothing copied) when any
    // byte lies outside the file. The kinds read positioned, leaving the position of Read and Seek alone,
    // so a page viewer may read beside a worker; the base seeks and reads.
    virtual bool ReadAt(std::uint64_t offset, void* dest, std::uint32_t count);
    // count bytes at offset for a pass that looks at every page once: a block in memory serves them in
    // place, anything else copies them into scratch with one read. Null for no bytes, or when any byte
    // lies outside the file or cannot be read.
    const std::uint8_t* BytesForPass(std::uint64_t offset, std::uint32_t count, std::vector<std::uint8_t>& scratch);
    std::uint64_t FileSize() const { return m_nFileSize; }
    // The path given to Open (empty before).
    const std::string& Path() const { return m_strPath; }
    // The whole file as one block when this kind holds it in memory (fast path for decoders), else null.
    // A mapping gives none: the first touch of each mapped page costs more than reading it into a buffer.
    virtual const std::uint8_t* View() const { return nullptr; }

protected:
    std::uint64_t m_nPosition = 0;
    std::uint64_t m_nFileSize = 0;
    std::string m_strPath;
};

// Largest file loaded whole into memory is one byte below this limit.
inline constexpr std::uint64_t kBufferReaderLimit = 150'000'000;
// Paths this long or longer cannot be served by Reader_Disk (the platform's path limit).
inline constexpr std::size_t kDiskReaderPathLimit = 4096;

class Reader_Buffer : public Reader
{
public:
    bool Read(void* dest, std::uint32_t count) override;
    bool Seek(std::uint64_t offset, std::int64_t moveMethod = 0) override;
    bool Open(std::string path, std::uint32_t mode = 0) override;
    bool ReadAt(std::uint64_t offset, void* dest, std::uint32_t count) override;
    const std::uint8_t* View() const override { return m_pData.get(); }

private:
    std::unique_ptr<std::uint8_t[]> m_pData; // the whole file; left uninitialised until read into
};

class Reader_MemoryMapped : public Reader
{
public:
    ~Reader_MemoryMapped() override;
    bool Read(void* dest, std::uint32_t count) override;
    bool Seek(std::uint64_t offset, std::int64_t moveMethod = 0) override;
    bool Open(std::string path, std::uint32_t mode = 0) override;
    // Through the descriptor, not the mapping (see View).
    bool ReadAt(std::uint64_t offset, void* dest, std::uint32_t count) override;

private:
    std::uint8_t* m_pView = nullptr;
    std::size_t m_nViewSize = 0;
    int m_nFd = -1; // kept open for ReadAt
};

class Reader_Disk : public Reader
{
public:
    ~Reader_Disk() override;
    bool Read(void* dest, std::uint32_t count) override;
    bool Seek(std::uint64_t offset, std::int64_t moveMethod = 0) override;
    bool Open(std::string path, std::uint32_t mode = 0) override;
    std::uint64_t Close() override;
    bool ReadAt(std::uint64_t offset, void* dest, std::uint32_t count) override;

private:
    int m_nFd = -1;
};

// Opens path with the first kind that can serve it; null when none can (the file is held or missing).
std::unique_ptr<Reader> CreateSourceReader(const std::string& path);

} // namespace varnel
