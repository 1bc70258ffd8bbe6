#pragma once
// What one table's walk met: the pages it read, and the damage its log lines name. The walks log each
// damaged place with its page ("Page 12 ...", "... (page 12)", "page 12, cell 3"); while the tally is
// active those lines are counted here, so the report needs no second path through every walk.
#include <cstdint>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace varnel {

struct TallyResult
{
    std::uint64_t pagesRead = 0;
    std::uint64_t pagesDamaged = 0;       // distinct pages named by damage lines
    std::vector<std::string> reasons;     // the first damage lines (UTF-8)
    std::uint64_t reasonsLeftOut = 0;     // damage lines beyond those kept
};

class DamageTally
{
public:
    void Begin();
    TallyResult End();
    // Called for every log line; counts the damage lines while active.
    void NoteLine(const std::u16string& line);
    void NotePageRead();

private:
    std::mutex m_mutex;
    bool m_bActive = false;
    std::uint64_t m_nPagesRead = 0;
    std::set<std::uint64_t> m_setDamagedPages;
    std::vector<std::string> m_vReasons;
    std::uint64_t m_nReasonsLeftOut = 0;
};

// The page a damage line names, 0 when it names none.
std::uint64_t PageNamedBy(const std::u16string& line);

} // namespace varnel
