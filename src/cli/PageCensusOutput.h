#pragma once
// The --pages report: how many pages of each role the source has, then the orphaned, zeroed and
// damaged pages by number.
#include <ostream>

namespace varnel::v3 {
class PageCensus;
}

namespace varnel::cli {

void PrintPageCensus(const v3::PageCensus& census, std::ostream& out);

} // namespace varnel::cli
