#pragma once
// What one table's walk met: the pages it read, and the damage it reported. The walks report each
// damaged place as an event with its page and log line (EngineHost::ReportDamage); while the tally is
// active those events are counted here, so the report needs no second path through every walk.
#include <cstdint>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace varnel {

struct TallyResult
{
    std::uint64_t pagesRead = 0;
    std::uint64_t pagesDamaged = 0;       // distinct pages damage was reported on
    std::vector<std::string> reasons;     // the first damage lines (UTF-8)
    std::uint64_t reasonsLeftOut = 0;     // damage lines beyond those kept
};

class DamageTally
{
public:
    void Begin();
    TallyResult End();
    // Called for every damage reported; counted while active (page 0: damage on no page, not counted).
    void NoteDamage(std::uint64_t page, const std::u16string& line);
    void NotePageRead();

private:
    std::mutex m_mutex;
    bool m_bActive = false;
    std::uint64_t m_nPagesRead = 0;
    std::set<std::uint64_t> m_setDamagedPages;
    std::vector<std::string> m_vReasons;
    std::uint64_t m_nReasonsLeftOut = 0;
};

} // namespace varnel
