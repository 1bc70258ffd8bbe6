/*
 * Settles which object keeps a B-tree when several name the same root page. Tables are gathered
 * per root, with repeats of one name on a page folded into one claim. Indexes and the schema table
 * join only roots that some table already claims. For each root with two or more claims, a few
 * pages are sampled, and each claim is tested against the sample's tree kind and, for tables, the
 * column fit. A single fitting claim wins; failing that, a single fitting claim with an intact
 * record wins. Every losing table and its repeats are marked as not owning the tree, with a logged
 * reason.
 */
#include "engine/v3/TreeOwnership.h"

#include "engine/v3/RowFit.h"
#include "engine/v3/TreeSample.h"
#include "engine/v3/WithoutRowidWalk.h"
#include "engine/v3/sqlite_ver3.h"
#include "platform/TextConvert.h"
#include "engine/EngineHost.h"

#include <algorithm>
#include <map>

namespace varnel::v3 {

namespace {

// Pages with records read from a tree two objects name: a few leaves tell whose rows they are.
constexpr std::size_t kSampledPages = 8;

enum class ClaimKind { Table, Index, Schema };

struct Claim
{
    ClaimKind kind = ClaimKind::Table;
    std::size_t table = 0;            // the table's index in the lists
    std::vector<std::size_t> repeats; // later tables of the same name on the same page: the same table
    std::u16string name;
    // Whether the claim's schema record was read intact; repeats merge into it.
    bool intact = false;
    // Set per contested root by ClaimFits.
    bool fits = false;
};

// Only spaces are trimmed: " t1 " gives "t1", and all spaces give an empty name.
std::u16string Trimmed(const std::u16string& text)
{
    const std::size_t begin = text.find_first_not_of(u' ');
    if (begin == std::u16string::npos)
        return {};
    return text.substr(begin, text.find_last_not_of(u' ') - begin + 1);
}

std::u16string Describe(const Claim& claim)
{
    switch (claim.kind)
    {
    case ClaimKind::Table: return u"table " + claim.name;
    case ClaimKind::Index: return u"index " + claim.name;
    case ClaimKind::Schema: break;
    }
    return u"the schema table";
}

// Index and schema claims need only the right tree kind. A table also needs its column fit; a
// WITHOUT ROWID table must sample as an index tree and is checked in its column order.
bool ClaimFits(sqlite_ver3& engine, const Claim& claim, const TreeSample& sample)
{
    switch (claim.kind)
    {
    case ClaimKind::Index: return sample.kind == TreeKind::Index;
    case ClaimKind::Schema: return sample.kind == TreeKind::Table;
    case ClaimKind::Table: break;
    }
    const bool withoutRowid = engine.m_schema.tables[claim.table].withoutRowid;
    if (sample.kind != (withoutRowid ? TreeKind::Index : TreeKind::Table))
        return false;
    const std::vector<int> order =
        withoutRowid ? WithoutRowidColumnOrder(engine.CreateTableTextAt(claim.table)) : std::vector<int>();
    return SampleFits(sample, engine.RowFitOf(claim.table, order));
}

// The line for a table that loses the tree of page root to the others (winner: the one that keeps it).
std::u16string LossLine(const Claim& loser, const std::vector<Claim>& claims, const Claim* winner, std::uint32_t root)
{
    // The named other is the winner when there is one. Otherwise it is the first other claim that
    // fits, or any other claim when the loser does not fit, and "another object" when none
    // qualifies.
    const Claim* other = winner;
    for (const Claim& c : claims)
        if (!other && &c != &loser && (c.fits || !loser.fits))
            other = &c;
    std::u16string why;
    if (!loser.fits)
        why = u"its rows do not fit this table";
    else if (winner)
        why = u"its rows fit both, and only the schema record of " + Describe(*winner) + u" is intact";
    else
        why = std::u16string(u"its rows fit both, and ") +
              (loser.intact ? u"both schema records are intact" : u"neither schema record is intact");
    return u"Table " + loser.name + u" gets no rows from page " + ToU16(static_cast<unsigned long long>(root)) +
           u", which " + (other ? Describe(*other) : std::u16string(u"another object")) + u" names too: " + why;
}

} // namespace

bool SampleFits(const TreeSample& sample, const RowFit& fit)
{
    // A page fits only when each of its records fits. With 3 fitting and 2 failing the sample
    // fits; with 2 and 2 it does not. A sample with no pages fits.
    std::size_t fitting = 0, failing = 0;
    for (const SampledPage& page : sample.pages)
    {
        const bool all = std::all_of(page.records.begin(), page.records.end(),
                                     [&](const std::vector<std::uint64_t>& types) { return fit.Fits(types); });
        ++(all ? fitting : failing);
    }
    return failing == 0 || fitting > failing;
}

void DecideTreeOwners(sqlite_ver3& engine, EngineHost& host, PageSource& pages)
{
    if (engine.m_vTreeNotOwned.size() != engine.m_schema.tables.size())
        return; // lists not filled side by side: nothing to decide on
    std::map<std::uint32_t, std::vector<Claim>> claims;
    for (std::size_t i = 0; i < engine.m_schema.tables.size(); ++i)
    {
        const RecoveredTable& table = engine.m_schema.tables[i];
        // Tables without a positive root argument claim nothing.
        if (table.RootPageArgument() <= 0)
            continue;
        Claim claim;
        claim.table = i;
        claim.name = Trimmed(Utf8ToUtf16(table.name));
        claim.intact = i < engine.m_vSchemaRecordIntact.size() && engine.m_vSchemaRecordIntact[i];
        std::vector<Claim>& named = claims[table.rootPage];
        const auto same =
            std::find_if(named.begin(), named.end(), [&](const Claim& c) { return c.name == claim.name; });
        if (same == named.end())
            named.push_back(std::move(claim));
        else
            same->repeats.push_back(i), same->intact = same->intact || claim.intact;
    }
    // An index never opens a root of its own, so a root named only by indexes is never contested.
    for (const sqlite_ver3::IndexRoot& index : engine.m_vIndexRoots)
        if (const auto named = claims.find(index.rootPage); named != claims.end())
            named->second.push_back({ClaimKind::Index, 0, {}, index.name, index.intact, false});
    if (const auto schema = claims.find(sqlite3fmt::kSchemaRootPage); schema != claims.end())
        schema->second.push_back({ClaimKind::Schema, 0, {}, {}, true, false});

    for (auto& [root, named] : claims)
    {
        // A single claim has no rival.
        if (named.size() < 2)
            continue;
        const TreeSample sample = SampleTree(pages, root, kSampledPages);
        std::vector<const Claim*> fitting, intactFitting;
        for (Claim& claim : named)
        {
            claim.fits = ClaimFits(engine, claim, sample);
            if (claim.fits)
                fitting.push_back(&claim);
            if (claim.fits && claim.intact)
                intactFitting.push_back(&claim);
        }
        // With A and B fitting and only A intact, A wins. With both intact, or with none fitting,
        // no one wins and every table claim loses.
        const Claim* winner = fitting.size() == 1          ? fitting[0]
                              : intactFitting.size() == 1 ? intactFitting[0]
                                                          : nullptr;
        for (const Claim& claim : named)
        {
            // Only tables are marked; index and schema claims never lose here.
            if (claim.kind != ClaimKind::Table || &claim == winner)
                continue;
            const std::u16string line = LossLine(claim, named, winner, root);
            host.AppendLogLine(line);
            engine.SetTreeNotOwned(claim.table, line, root);
            for (std::size_t repeat : claim.repeats)
                engine.SetTreeNotOwned(repeat, line, root);
        }
    }
}

} // namespace varnel::v3
