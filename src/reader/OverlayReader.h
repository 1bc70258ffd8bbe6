#pragma once
// The source seen through a write-ahead log or a hot rollback journal: a Reader over the source
// reader in which some pages come from the companion file instead, and whose size is the consistent
// state's (database pages x page size, behind the header offset). Pages past the end of the source that
// no companion holds read as zeros, as SQLite reads them. The decoders read it like any source; the
// source and the companion are only read.
#include "reader/PageVersion.h"
#include "reader/Reader.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace varnel {

class OverlayReader : public Reader
{
public:
    // Page p (1-based) lies at headerOffset + (p - 1) * pageSize; pages names the ones that companion
    // holds (offset of the page's bytes in it); versions lists every copy the companion has.
    OverlayReader(std::unique_ptr<Reader> source, std::unique_ptr<Reader> companion, std::uint64_t headerOffset,
                  std::uint32_t pageSize, std::uint64_t databasePages, PageMap pages, std::vector<PageVersion> versions);

    bool Read(void* dest, std::uint32_t count) override;
    bool Seek(std::uint64_t offset, std::int64_t moveMethod = 0) override;
    bool ReadAt(std::uint64_t offset, void* dest, std::uint32_t count) override;
    bool Open(std::string, std::uint32_t = 0) override { return false; }

    std::uint32_t PageSize() const { return m_nPageSize; }
    std::uint64_t DatabasePages() const { return m_nDatabasePages; }
    std::size_t PagesReplaced() const { return m_mapPages.size(); }
    // Whether page (1-based) is read from the companion file.
    bool Holds(std::uint64_t page) const { return m_mapPages.count(static_cast<std::uint32_t>(page)) != 0; }
    // The reader underneath (the source, or an overlay of it) and the companion file.
    Reader& Source() const { return *m_pSource; }
    Reader& Companion() const { return *m_pCompanion; }
    // Every copy of a page the companion holds, current or not (see PageVersion).
    const std::vector<PageVersion>& PageVersions() const { return m_vVersions; }
    // The bytes of one listed copy (PageSize() of them).
    bool ReadVersion(const PageVersion& version, void* dest) const;

private:
    // Copies count bytes at offset of the consistent state into dest; all bytes lie within the size.
    bool CopyRange(std::uint64_t offset, std::uint8_t* dest, std::uint32_t count) const;

    std::unique_ptr<Reader> m_pSource;
    std::unique_ptr<Reader> m_pCompanion;
    std::uint64_t m_nHeaderOffset = 0;
    std::uint32_t m_nPageSize = 0;
    std::uint64_t m_nDatabasePages = 0;
    PageMap m_mapPages;
    std::vector<PageVersion> m_vVersions;
};

} // namespace varnel
