#pragma once
// Progress and Stop of a walk over a tree's rows: one position per cell (the browse's own counter, or
// the save's), sent about 1024 times over the bar's range; a Stop request, polled per cell, sends the
// browse's range once. Both table walks (by row id and without row ids) use it.
#include <cstdint>

namespace varnel {
class EngineHost;
class sqlite_base;
} // namespace varnel

namespace varnel::v3 {

class WalkProgress
{
public:
    WalkProgress(sqlite_base& engine, EngineHost& host) : m_engine(engine), m_host(host) {}
    // progressTotal: the position a Stop sends (the browse's range, else 0).
    void Start(std::uint64_t progressTotal);
    bool StopRequested();
    void Advance();
    // After a walk that ran to its end: sends the last position when the step skipped it.
    void Finish();

private:
    sqlite_base& m_engine;
    EngineHost& m_host;
    std::uint64_t m_nStep = 1;
    std::uint64_t m_nTotal = 0;
    std::uint64_t m_nLastPos = 0;
    bool m_bStopped = false;
};

} // namespace varnel::v3
