#pragma once
// The pages of the freelist, walked on their own: trunk pages from the header's first trunk, each
// listing leaf pages. The walk is bounded by the page count and never enters a page twice, so a
// looping or damaged chain ends; what it reached before the damage is kept.
#include "engine/v3/PageSource.h"

#include <cstdint>
#include <vector>

namespace varnel::v3::carve {

struct FreePages
{
    std::vector<std::uint32_t> trunks;
    std::vector<std::uint32_t> leaves;
};

FreePages WalkFreelist(PageSource& pages);

} // namespace varnel::v3::carve
