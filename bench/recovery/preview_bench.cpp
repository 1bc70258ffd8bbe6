// Times the preview of one table through the headless controller, as a click on the table's label
// does: from the request until the records model holds every row. Then measures what the preview
// keeps: the process's memory after it, and after another (small) file is opened and previewed.
//
//   bench_preview FILE TABLE [OTHER_FILE]
//
// Prints the scan time, the preview time, the rows in the records model, the rows per second, and
// memory figures from /proc/self/status: peak resident set (VmHWM, the file's pages included when it
// is mapped), the peak of anonymous memory (sampled every 10 ms) and the resident sets after the
// preview and after OTHER_FILE (default: a small database the bench makes) was opened and previewed.
#include "support/HeadlessHost.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>

using namespace varnel;
using Clock = std::chrono::steady_clock;

namespace {
double SecondsSince(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// A field of /proc/self/status in MB (its values are in kB).
double StatusMb(const char* field)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    const std::string key = std::string(field) + ":";
    while (std::getline(status, line))
        if (line.compare(0, key.size(), key) == 0)
            return std::stod(line.substr(key.size())) / 1024.0;
    return 0;
}

// The first table under the tables category whose label, blanks trimmed, is name.
HTREEITEM FindTable(const CXHtmlTree& tree, const std::string& name)
{
    for (HTREEITEM category : tree.GetChildren(tree.GetRootItem()))
        if (tree.GetItemData(category) == kItemTables)
            for (HTREEITEM candidate : tree.GetChildren(category))
            {
                const std::u16string label = tree.GetItemText(candidate);
                const std::size_t first = label.find_first_not_of(u' ');
                const std::size_t last = label.find_last_not_of(u' ');
                if (first != std::u16string::npos &&
                    label.substr(first, last - first + 1) == std::u16string(name.begin(), name.end()))
                    return candidate;
            }
    return 0;
}
} // namespace

int main(int argc, char** argv)
{
    if (argc < 3)
    {
        std::fprintf(stderr, "usage: %s FILE TABLE [OTHER_FILE]\n", argv[0]);
        return 2;
    }
    std::atomic<bool> sampling{true};
    std::atomic<long> peakAnonKb{0};
    std::thread sampler([&] {
        while (sampling)
        {
            const long kb = static_cast<long>(StatusMb("RssAnon") * 1024.0);
            if (kb > peakAnonKb)
                peakAnonKb = kb;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    });

    test::HeadlessHost host;
    const auto scanStart = Clock::now();
    host.OpenAndScan(argv[1]);
    const double scanSeconds = SecondsSince(scanStart);

    const HTREEITEM item = FindTable(*host.frame->m_pObjectsTree, argv[2]);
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
    const double rssAfterPreview = StatusMb("VmRSS");
    const double anonAfterPreview = StatusMb("RssAnon");

    // Another file: what the first preview held must be given back.
    std::string other = argc > 3 ? argv[3] : std::string();
    test::TempDir otherDir;
    if (other.empty())
    {
        other = otherDir.File("other.db");
        test::MakeSqlite3Database(other, {"CREATE TABLE small(a, b)", "INSERT INTO small VALUES(1, 'one')"});
    }
    host.OpenAndScan(other);
    const CXHtmlTree& tree = *host.frame->m_pObjectsTree;
    for (HTREEITEM category : tree.GetChildren(tree.GetRootItem()))
        if (tree.GetItemData(category) == kItemTables && !tree.GetChildren(category).empty())
            host.Preview(tree.GetChildren(category).front());
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    sampling = false;
    sampler.join();

    std::printf("scan_seconds=%.3f preview_seconds=%.3f rows=%zu rows_per_second=%.0f\n", scanSeconds,
                previewSeconds, rows, rows / previewSeconds);
    std::printf("peak_rss_mb=%.0f peak_anon_mb=%.0f rss_after_preview_mb=%.0f anon_after_preview_mb=%.0f "
                "rss_after_other_file_mb=%.0f anon_after_other_file_mb=%.0f\n",
                StatusMb("VmHWM"), peakAnonKb / 1024.0, rssAfterPreview, anonAfterPreview, StatusMb("VmRSS"),
                StatusMb("RssAnon"));
    return rows > 0 ? 0 : 1;
}
