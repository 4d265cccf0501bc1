// What the passes allocate per entry. Every allocation of this program goes through the
// operator new below, so a test can count those that a pass makes; it is a program of its
// own so that nothing else runs under the replacement.

#include "Fixtures.h"

#include "maplist/Passes.h"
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

    TTempDirectory dir;
    constexpr long kFiles = 64;
    for (long i = 0; i < kFiles; ++i)
        MakeNamedMap(dir / ("sheet-" + std::to_string(i) + ".map"), longName);
    TFileItems items;
    items.Assign(dir.Path(), FindFiles(dir.Path(), "*.map;*.sit"));
    const long decorating = AllocationsDuring([&] { RunDecorationPass(items); });
    const long renaming = AllocationsDuring([&] { RunRenamePass(items, "r", longName + "2"); });
    CHECK(decorating <= 2 * kFiles + 4);
    CHECK(renaming <= 2 * kFiles + 4);
    CHECK(items.RscName(kFiles - 1) == longName + "2");
}
