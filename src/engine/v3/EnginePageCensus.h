#pragma once
// The page census of the engine's source, taken right after the scan from what it found (the roots of
// the schema's tables and indexes, the header's freelist), with the orphaned table leaves placed and a
// short summary logged. The front ends read it through PageCensusOf.
namespace varnel {
class EngineHost;
class sqlite_base;
class sqlite_ver3;
} // namespace varnel

namespace varnel::v3 {

class PageCensus;
class PageSource;

void TakePageCensus(sqlite_ver3& engine, EngineHost& host, PageSource& pages);

// The census engine took; null when none was taken (no SQLite 3 scan ran).
const PageCensus* PageCensusOf(const sqlite_base* engine);

} // namespace varnel::v3
