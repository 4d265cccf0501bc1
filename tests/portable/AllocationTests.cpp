// What the passes allocate per entry. Every allocation of this program goes through the
// operator new below, so a test can count those that a pass makes; it is a program of its
// own so that nothing else runs under the replacement.

#include "Fixtures.h"

#include "maplist/Passes.h"
#include "maplist/RenameHistory.h"
#include "maplist/RenameMatch.h"
#include "platform/FileItems.h"
#include "platform/Search.h"

#include <doctest/doctest.h>

#include <atomic>
#include <cstdlib>
#include <functional>
#include <new>
#include <string>
#include <vector>

namespace {

std::atomic<bool> gCountAllocations{false};
std::atomic<long> gAllocations{0};

void *Allocate(std::size_t size)
{
    if (gCountAllocations.load(std::memory_order_relaxed))
        gAllocations.fetch_add(1, std::memory_order_relaxed);
    if (void *memory = std::malloc(size == 0 ? 1 : size))
        return memory;
    throw std::bad_alloc();
}

} // namespace

void *operator new(std::size_t size) { return Allocate(size); }
void *operator new[](std::size_t size) { return Allocate(size); }
void operator delete(void *memory) noexcept { std::free(memory); }
void operator delete[](void *memory) noexcept { std::free(memory); }
void operator delete(void *memory, std::size_t) noexcept { std::free(memory); }
void operator delete[](void *memory, std::size_t) noexcept { std::free(memory); }

namespace {

long AllocationsDuring(const std::function<void()> &work)
{
    gAllocations = 0;
    gCountAllocations = true;
    work();
    gCountAllocations = false;
    return gAllocations;
}

} // namespace

// Per entry a pass calls the Rsc routine and replaces the entry, no more: the list is never
// copied or re-sorted, and entries that don't match cost nothing.
TEST_CASE("the passes do no work per entry beyond the file and the entry")
{
    const std::string longName(40, 'r'); // too long to sit inside a string object
    TFileItems many;
    std::vector<std::string> names;
    for (int i = 0; i < 100000; ++i)
        names.push_back("a-map-sheet-with-a-long-name-" + std::to_string(i) + ".map");
    many.Assign("nowhere", std::move(names));
    for (std::size_t i = 0; i < many.Count(); ++i)
        many.Decorate(i, longName);
    CHECK(AllocationsDuring([&] { RunRenamePass(many, "no such name", longName); }) <= 4);
    const TRenameMatch everyEntry("r");
    TMatchCount count;
    CHECK(AllocationsDuring([&] { count = CountMatches(many, everyEntry); }) == 0);
    CHECK(count.matching == many.Count());

}

namespace {

struct TPassAllocations {
    long decorating;
    long renaming;
};

// What each pass allocates over a directory of files map files whose Rsc names are long.
TPassAllocations PassAllocations(long files)
{
    const std::string longName(40, 'r');
    TTempDirectory dir;
    for (long i = 0; i < files; ++i)
        MakeNamedMap(dir / ("sheet-" + std::to_string(i) + ".map"), longName);
    TFileItems items;
    items.Assign(dir.Path(), FindFiles(dir.Path(), "*.map;*.sit"));
    TPassAllocations made{};
    made.decorating = AllocationsDuring([&] { RunDecorationPass(items); });
    // With what it keeps to be taken back, as the window renames.
    TRenameHistory history;
    made.renaming =
        AllocationsDuring([&] { RunRenamePass(items, "r", longName + "2", nullptr, &history); });
    CHECK(items.RscName(static_cast<std::size_t>(files - 1)) == longName + "2");
    return made;
}

} // namespace

// A file costs its Rsc name and its path, one after the other or with files in flight; what
// files in flight cost besides (the workers and their slots) is the same however many files
// there are.
TEST_CASE("a file costs the passes two allocations at most")
{
    constexpr long kFiles = 64;
    SUBCASE("one file after the other")
    {
        const TFileOverlapScope inTurn(TFileOverlap::Never);
        const TPassAllocations made = PassAllocations(kFiles);
        CHECK(made.decorating <= 2 * kFiles + 4);
        // The rename's history is made once per pass: the pass, its names, its storage.
        constexpr long kHistory = 12;
        CHECK(made.renaming <= 2 * kFiles + 4 + kHistory);
    }
    SUBCASE("files in flight")
    {
        const TFileOverlapScope inFlight(TFileOverlap::Always);
        // More files than the passes keep in flight at once, so that every file slot is
        // used, and its names allocated, in both.
        constexpr long kBeyondSlots = 512;
        const TPassAllocations fewer = PassAllocations(kBeyondSlots);
        const TPassAllocations more = PassAllocations(kBeyondSlots + 2 * kFiles);
        CAPTURE(fewer.decorating);
        CAPTURE(more.decorating);
        CAPTURE(fewer.renaming);
        CAPTURE(more.renaming);
        CHECK(more.decorating - fewer.decorating <= 2 * (2 * kFiles) + 4);
        CHECK(more.renaming - fewer.renaming <= 2 * (2 * kFiles) + 4);
    }
}
