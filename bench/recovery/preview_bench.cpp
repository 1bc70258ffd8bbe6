// Times the preview of one table through the headless controller, as a click on the table's label
// does: from the request until the records model holds every row.
//
//   bench_preview FILE TABLE
//
// Prints the scan time, the preview time, the rows in the records model and the rows per second.
#include "support/HeadlessHost.h"

#include <chrono>
#include <cstdio>
#include <string>

using namespace varnel;
using Clock = std::chrono::steady_clock;

namespace {
double SecondsSince(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}
} // namespace

int main(int argc, char** argv)
{
    if (argc < 3)
    {
        std::fprintf(stderr, "usage: %s FILE TABLE\n", argv[0]);
        return 2;
    }
    test::HeadlessHost host;
    const auto scanStart = Clock::now();
    host.OpenAndScan(argv[1]);
    const double scanSeconds = SecondsSince(scanStart);

    // Tree labels keep the blanks the engine puts before a name.
    const std::string name = argv[2];
    HTREEITEM item = 0;
    const CXHtmlTree& tree = *host.frame->m_pObjectsTree;
    for (HTREEITEM category : tree.GetChildren(tree.GetRootItem()))
        if (tree.GetItemData(category) == kItemTables)
            for (HTREEITEM candidate : tree.GetChildren(category))
            {
                const std::u16string label = tree.GetItemText(candidate);
                const std::size_t first = label.find_first_not_of(u' ');
                if (first != std::u16string::npos && label.substr(first) == std::u16string(name.begin(), name.end()))
                    item = candidate;
            }
    if (!item)
    {
        std::fprintf(stderr, "table %s not found\n", argv[2]);
        return 1;
    }
    const auto previewStart = Clock::now();
    if (!host.Preview(item))
    {
        std::fprintf(stderr, "preview refused\n");
        return 1;
    }
    const double previewSeconds = SecondsSince(previewStart);
    const std::size_t rows = host.frame->m_pView->GetItemCount();
    std::printf("scan_seconds=%.3f preview_seconds=%.3f rows=%zu rows_per_second=%.0f\n", scanSeconds,
                previewSeconds, rows, rows / previewSeconds);
    return rows > 0 ? 0 : 1;
}
