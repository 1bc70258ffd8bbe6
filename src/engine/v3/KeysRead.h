#pragma once
// The row ids a walk has handed over, kept as runs: a sound tree hands them over in ascending order,
// so consecutive keys cost one run and a table of ten million rows with few gaps a few bytes. Keys that
// come out of order (adopted leaves) are kept one by one.
#include <algorithm>
#include <cstdint>
#include <iterator>
#include <set>
#include <utility>
#include <vector>

namespace varnel::v3 {

class KeysRead
{
public:
    void Add(std::int64_t key)
    {
        if (!m_vRuns.empty() && key <= m_vRuns.back().second)
        {
            if (!Contains(key))
                m_setOutOfOrder.insert(key);
            return;
        }
        if (!m_vRuns.empty() && key == m_vRuns.back().second + 1)
            m_vRuns.back().second = key;
        else
            m_vRuns.emplace_back(key, key);
    }

    bool Contains(std::int64_t key) const
    {
        const auto after = std::upper_bound(m_vRuns.begin(), m_vRuns.end(), key,
                                            [](std::int64_t k, const Run& run) { return k < run.first; });
        if (after != m_vRuns.begin() && std::prev(after)->second >= key)
            return true;
        return m_setOutOfOrder.count(key) != 0;
    }

private:
    using Run = std::pair<std::int64_t, std::int64_t>; // first and last key, inclusive
    std::vector<Run> m_vRuns;
    std::set<std::int64_t> m_setOutOfOrder;
};

} // namespace varnel::v3
