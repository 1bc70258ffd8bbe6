#pragma once
// The page census of the engine's source, taken right after the scan from what it found (the roots of
// the schema's tables and indexes, the header's freelist), with the orphaned table leaves placed and a
// short summary logged. The front ends read it through PageCensusOf.
namespace varnel {
class CMainFrame;
class sqlite_ver3;
} // namespace varnel

namespace varnel::v3 {

class PageCensus;
class PageSource;

void TakePageCensus(sqlite_ver3& engine, CMainFrame& host, PageSource& pages);

// The census of the file the host has open; null when none was taken (no SQLite 3 scan ran).
const PageCensus* PageCensusOf(const CMainFrame& host);

} // namespace varnel::v3
