#pragma once
// Who keeps the rows of a root page that several objects of the schema name (a damaged root-page field
// can give one table the page of another): the one whose columns the tree's rows fit; when several
// fit, the one whose schema record is intact; else none. Decided once after the scan from a sample of
// each such tree. A table that loses gets no rows from that tree in the preview or the save, and a
// log line that tells why (kept in the engine's lists for both to repeat).
namespace varnel {
class EngineHost;
class sqlite_ver3;
} // namespace varnel

namespace varnel::v3 {

class PageSource;
class RowFit;
struct TreeSample;

// Whether a sample holds rows of the table: more of its pages have records that all fit than pages with
// one that does not (a damaged page of the right tree does not decide), or it holds no record at all.
bool SampleFits(const TreeSample& sample, const RowFit& fit);

void DecideTreeOwners(sqlite_ver3& engine, EngineHost& host, PageSource& pages);

} // namespace varnel::v3
