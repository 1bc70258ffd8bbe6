/*
 * Turns per-cell calls into progress positions and a latched Stop. Start sets the send step from
 * the host's bar range. Advance takes the next position from the save's shared counter or from the
 * browse's own counter, and Finish sends the last position when the step skipped it.
 */
#include "engine/v3/WalkProgress.h"

#include "engine/sqlite_base.h"
#include "engine/EngineHost.h"

#include <algorithm>

namespace varnel::v3 {

namespace {
// About this many progress positions are sent over a whole range.
constexpr std::uint64_t kProgressUpdatesPerRange = 1024;
} // namespace

void WalkProgress::Start(std::uint64_t progressTotal)
{
    m_nTotal = progressTotal;
    // Example: a range of 1,000,000 gives a step of 976, and any range under 1024 gives 1.
    m_nStep = std::max<std::uint64_t>(1, m_host.ProgressUpper() / kProgressUpdatesPerRange);
}

bool WalkProgress::StopRequested()
{
    if (!m_bStopped && m_host.StopRequested())
    {
        m_bStopped = true;
        m_host.SendProgressPos(m_nTotal);
    }
    return m_bStopped;
}

void WalkProgress::Advance()
{
    std::uint64_t pos = 0;
    if (m_host.CurrentOutputStage() == OutputStage::WritingRepaired)
        pos = m_host.Counters().m_nProgressDone.fetch_add(1);
    else
        pos = static_cast<std::uint64_t>(m_engine.m_nPreviewProgress++);
    if (pos % m_nStep == 0)
        m_host.SendProgressPos(pos);
    m_nLastPos = pos;
}

void WalkProgress::Finish()
{
    if (!m_bStopped && m_nLastPos % m_nStep != 0)
        m_host.SendProgressPos(m_nLastPos);
}

} // namespace varnel::v3
