// The one bounded B-tree walk: the order in which a visitor sees pages and interior cells, and the
// bounds (page numbers, pages entered twice, depth, cell counts) on hand-made pages whose damage is known.
#include "engine/v3/BtreeWalker.h"
#include "support/FileBytes.h"
#include "support/HeadlessHost.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

using namespace varnel;
using namespace varnel::test;

namespace {

constexpr std::uint32_t kPageSize = 512;

// Pages of kPageSize bytes; page 1 starts with a 100-byte database header.
class PageFile
{
public:
    explicit PageFile(std::size_t pages) : m_bytes(pages * kPageSize, '\0') {}

    // A B-tree page: its type, the given child pointers (interior) or cell count (leaf), right child.
    void Interior(std::uint32_t page, std::uint8_t type, const std::vector<std::uint32_t>& children,
                  std::uint32_t rightChild)
    {
        const std::size_t header = Header(page);
        m_bytes[header] = static_cast<char>(type);
        Put16(header + 3, static_cast<std::uint32_t>(children.size()));
        Put32(header + 8, rightChild);
        std::uint32_t cell = kPageSize;
        for (std::size_t i = 0; i < children.size(); ++i)
        {
            cell -= 8;
            Put16(header + 12 + 2 * i, cell);
            Put32(Start(page) + cell, children[i]);
            m_bytes[Start(page) + cell + 4] = static_cast<char>(i + 1); // the key (table) or a payload length
        }
        Put16(header + 5, cell);
    }
    void Leaf(std::uint32_t page, std::uint8_t type, std::uint32_t cells, std::uint32_t contentStart)
    {
        const std::size_t header = Header(page);
        m_bytes[header] = static_cast<char>(type);
        Put16(header + 3, cells);
        Put16(header + 5, contentStart);
    }
    std::string Write(const TempDir& dir) const
    {
        const std::string path = dir.File("pages.db");
        WriteFileBytes(path, m_bytes);
        return path;
    }

private:
    static std::size_t Start(std::uint32_t page) { return std::size_t{page - 1} * kPageSize; }
    static std::size_t Header(std::uint32_t page) { return Start(page) + (page == 1 ? 100 : 0); }
    void Put16(std::size_t at, std::uint32_t v)
    {
        m_bytes[at] = static_cast<char>(v >> 8);
        m_bytes[at + 1] = static_cast<char>(v);
    }
    void Put32(std::size_t at, std::uint32_t v)
    {
        Put16(at, v >> 16);
        Put16(at + 2, v & 0xFFFF);
    }
    std::string m_bytes;
};

// Writes down every event of a walk as text.
class Recorder : public v3::BtreeVisitor
{
public:
    std::vector<std::string> events;

    void OnLeaf(const v3::WalkedPage& p) override { Add("leaf " + Where(p) + " cells " + N(p.cellCount)); }
    void OnInterior(const v3::WalkedPage& p) override { Add("interior " + Where(p)); }
    void AfterChild(const v3::WalkedPage& p, std::uint32_t cell) override { Add("after " + N(p.number) + "." + N(cell)); }
    void OnInteriorDone(const v3::WalkedPage& p) override { Add("done " + N(p.number)); }
    void OnDamage(v3::WalkDamage d, std::uint64_t page, std::uint64_t parent, std::uint32_t cell) override
    {
        static const char* const kNames[] = {"invalid child", "invalid right child", "visited twice", "wrong type",
                                             "too deep",      "unreadable",          "cells cut",     "cell outside"};
        Add(std::string(kNames[static_cast<int>(d)]) + " " + N(page) + " from " + N(parent) + " cell " + N(cell));
    }

private:
    static std::string N(std::uint64_t n) { return std::to_string(n); }
    static std::string Where(const v3::WalkedPage& p)
    {
        return N(p.number) + " (parent " + N(p.parent) + " slot " + N(p.slot) + " depth " + N(p.depth) + ")";
    }
    void Add(std::string e) { events.push_back(std::move(e)); }
};

std::vector<std::string> Walk(const std::string& path, v3::BtreeKind kind, std::uint64_t root,
                              const std::vector<std::uint64_t>& entered = {})
{
    const auto reader = CreateSourceReader(path);
    EXPECT_TRUE(reader);
    v3::PageSource pages(*reader, 0, kPageSize, reader->FileSize() / kPageSize);
    v3::VisitedPages visited(pages.PageCount());
    for (std::uint64_t page : entered)
        visited.Enter(page);
    Recorder recorder;
    v3::BtreeWalker(pages, visited, kind).Walk(root, recorder);
    return recorder.events;
}

} // namespace

TEST(BtreeWalker, VisitsInKeyOrderAndReportsEveryDamagedPointer)
{
    TempDir dir;
    PageFile file(5);
    file.Interior(1, kPageInteriorTable, {2, 3}, 4);
    file.Leaf(2, kPageLeafTable, 0, kPageSize);
    file.Interior(3, kPageInteriorTable, {99}, 1); // a child outside the file; the right child loops back
    file.Leaf(4, kPageLeafIndex, 0, kPageSize);    // an index page in a table tree
    const std::string path = file.Write(dir);

    EXPECT_EQ(Walk(path, v3::BtreeKind::Table, 1),
              (std::vector<std::string>{"interior 1 (parent 0 slot 0 depth 0)",
                                        "leaf 2 (parent 1 slot 0 depth 1) cells 0",
                                        "after 1.0",
                                        "interior 3 (parent 1 slot 1 depth 1)",
                                        "invalid child 99 from 3 cell 0",
                                        "after 3.0",
                                        "visited twice 1 from 3 cell 0",
                                        "done 3",
                                        "after 1.1",
                                        "wrong type 4 from 1 cell 0",
                                        "done 1"}));
    // Pages the owner entered already (e.g. on an overflow chain) are not entered again; an index walk
    // takes the index page a table walk refuses.
    EXPECT_EQ(Walk(path, v3::BtreeKind::Table, 1, {2, 3}),
              (std::vector<std::string>{"interior 1 (parent 0 slot 0 depth 0)", "visited twice 2 from 1 cell 0",
                                        "after 1.0", "visited twice 3 from 1 cell 0", "after 1.1",
                                        "wrong type 4 from 1 cell 0", "done 1"}));
    EXPECT_EQ(Walk(path, v3::BtreeKind::Index, 4), (std::vector<std::string>{"leaf 4 (parent 0 slot 0 depth 0) cells 0"}));
    EXPECT_EQ(Walk(path, v3::BtreeKind::Either, 0), (std::vector<std::string>{"invalid child 0 from 0 cell 0"}));
}

TEST(BtreeWalker, DepthAndCellCountsAreBounded)
{
    TempDir dir;
    constexpr std::uint32_t kChain = 80; // deeper than any real tree
    PageFile file(kChain + 1);
    for (std::uint32_t page = 1; page <= kChain; ++page)
        file.Interior(page, kPageInteriorIndex, {}, page + 1);
    // The last page claims 300 cells, but its content starts right after 10 pointers.
    file.Leaf(kChain + 1, kPageLeafIndex, 300, 8 + 10 * 2);
    const std::string path = file.Write(dir);

    const std::vector<std::string> deep = Walk(path, v3::BtreeKind::Index, 1);
    EXPECT_EQ(std::count_if(deep.begin(), deep.end(), [](const std::string& e) { return e.rfind("interior", 0) == 0; }),
              65);
    EXPECT_NE(std::find(deep.begin(), deep.end(), "too deep 66 from 65 cell 0"), deep.end());

    EXPECT_EQ(Walk(path, v3::BtreeKind::Index, kChain + 1),
              (std::vector<std::string>{"cells cut 81 from 0 cell 0", "leaf 81 (parent 0 slot 0 depth 0) cells 10"}));
}

// A visitor that keeps something per child pointer (the census's key ranges) learns from Step() which
// pointer led to the page it is asked about, damaged or not.
TEST(BtreeWalker, StepNamesThePointerThatLedToThePage)
{
    TempDir dir;
    PageFile file(5);
    file.Interior(1, kPageInteriorTable, {2, 3}, 4);
    file.Leaf(2, kPageLeafTable, 0, kPageSize);
    file.Interior(3, kPageInteriorTable, {99}, 1);
    file.Leaf(4, kPageLeafTable, 0, kPageSize);
    const std::string path = file.Write(dir);

    class StepRecorder : public v3::BtreeVisitor
    {
    public:
        const v3::BtreeWalker* walker = nullptr;
        std::vector<std::string> events;
        bool Admit(std::uint64_t) override { return Add("admit"), true; }
        void OnLeaf(const v3::WalkedPage&) override {}
        void OnDamage(v3::WalkDamage, std::uint64_t, std::uint64_t, std::uint32_t) override { Add("damage"); }

    private:
        void Add(const std::string& what)
        {
            const v3::WalkStep& s = walker->Step();
            events.push_back(what + " " + std::to_string(s.page) + " from " + std::to_string(s.parent) + "." +
                             std::to_string(s.slot) + " depth " + std::to_string(s.depth));
        }
    } recorder;
    const auto reader = CreateSourceReader(path);
    ASSERT_TRUE(reader);
    v3::PageSource pages(*reader, 0, kPageSize, reader->FileSize() / kPageSize);
    v3::VisitedPages visited(pages.PageCount());
    v3::BtreeWalker walker(pages, visited, v3::BtreeKind::Table);
    recorder.walker = &walker;
    walker.Walk(1, recorder);
    EXPECT_EQ(recorder.events, (std::vector<std::string>{"admit 1 from 0.0 depth 0", "admit 2 from 1.0 depth 1",
                                                         "admit 3 from 1.1 depth 1", "damage 99 from 3.0 depth 2",
                                                         "damage 1 from 3.1 depth 2", "admit 4 from 1.2 depth 1"}));
}
