// The engine's workers: as many work at once as the pass asks for, up to its most, however
// many it started with; none of its work runs once it has ended; and the threads outlive it,
// for the next engine to borrow, until they have been idle a while.

#include "platform/ReadAhead.h"

#include <doctest/doctest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>

namespace {

using namespace std::chrono_literals;

// Work that holds every slot until released, counting how many are held at once.
class THeldWork final : public TReadAhead::TWork {
public:
    void Run(std::size_t) override
    {
        std::unique_lock lock(mutex_);
        ++held_;
        most_ = std::max(most_, held_);
        changed_.notify_all();
        changed_.wait_for(lock, 10s, [&] { return released_; });
        --held_;
    }
    // Waits until count slots are held at once (or a while has passed), then a little
    // longer, so that workers beyond count would have come in too; gives the most held.
    std::size_t MostHeldAfterReaching(std::size_t count)
    {
        std::unique_lock lock(mutex_);
        changed_.wait_for(lock, 10s, [&] { return held_ >= count; });
        changed_.wait_for(lock, 100ms, [&] { return held_ > count; });
        return most_;
    }
    void Release()
    {
        const std::lock_guard lock(mutex_);
        released_ = true;
        changed_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::size_t held_ = 0, most_ = 0;
    bool released_ = false;
};

} // namespace

TEST_CASE("the engine works on as many files at once as the pass asks, up to its most")
{
    constexpr std::size_t most = TReadAhead::kMaxWorkers;
    struct TCase {
        const char *what;
        std::size_t slots, startedWith, limit; // limit 0: none asked
        std::size_t atOnce;
    };
    const TCase cases[] = {
        {"started with one, none asked", 2 * most, 1, 0, 1},
        {"started with one, more asked", 2 * most, 1, 8, 8},
        {"started with one, all asked", 2 * most, 1, 1000, most},
        {"started with many, fewer asked", 2 * most, most, 3, 3},
        {"fewer slots than asked", 5, 1, most, 5},
    };
    for (const TCase &c : cases) {
        INFO(c.what);
        THeldWork work;
        std::size_t mostHeld = 0;
        {
            TReadAhead engine(work, c.slots, c.startedWith);
            REQUIRE(engine.Running());
            if (c.limit > 0)
                engine.LimitWorkers(c.limit);
            for (std::size_t slot = 0; slot < c.slots; ++slot)
                engine.Hand(slot);
            mostHeld = work.MostHeldAfterReaching(c.atOnce);
            work.Release();
            for (std::size_t slot = 0; slot < c.slots; ++slot)
                engine.Take(slot);
        }
        CHECK(mostHeld == c.atOnce);
    }
}

namespace {

struct TRunCounts {
    std::atomic<int> begun{0};
    std::atomic<int> inRun{0};
};

// Work that takes a moment over each slot, counting the slots begun and those it is in.
class TSlowWork final : public TReadAhead::TWork {
public:
    explicit TSlowWork(TRunCounts &counts)
        : counts_(counts) {}
    void Run(std::size_t) override
    {
        ++counts_.begun;
        ++counts_.inRun;
        std::this_thread::sleep_for(2ms);
        --counts_.inRun;
    }

private:
    TRunCounts &counts_;
};

// Waits, for a while at most, until the pool holds at least count idle threads: an engine's
// threads go back to it on their own once the engine has ended.
bool IdleThreadsReach(std::size_t count)
{
    const auto until = std::chrono::steady_clock::now() + 10s;
    while (TReadAhead::IdleThreads() < count) {
        if (std::chrono::steady_clock::now() > until)
            return false;
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

// Idle threads are kept for a while, for the next engine.
struct TThreadsKept {
    TThreadsKept() { TReadAhead::SetIdleLifetime(30s); }
    ~TThreadsKept() { TReadAhead::SetIdleLifetime(TReadAhead::kIdleLifetime); }
    TThreadsKept(const TThreadsKept &) = delete;
    TThreadsKept &operator=(const TThreadsKept &) = delete;
};

// The idle threads once none has come back to the pool for a moment.
std::size_t SettledIdleThreads()
{
    std::size_t idle = TReadAhead::IdleThreads();
    for (;;) {
        std::this_thread::sleep_for(50ms);
        const std::size_t now = TReadAhead::IdleThreads();
        if (now == idle)
            return idle;
        idle = now;
    }
}

} // namespace

TEST_CASE("once an engine has ended, none of its work runs, however much was handed")
{
    constexpr std::size_t slots = 4 * TReadAhead::kMaxWorkers;
    const TThreadsKept kept;
    TRunCounts counts;
    // Gone with the engine, as a pass's work is: a worker that touched it later would be
    // caught by the sanitizers.
    auto work = std::make_unique<TSlowWork>(counts);
    {
        TReadAhead engine(*work, slots);
        REQUIRE(engine.Running());
        for (std::size_t slot = 0; slot < slots; ++slot)
            engine.Hand(slot);
        while (counts.begun == 0)
            std::this_thread::yield();
    }
    CHECK(counts.inRun == 0);
    const int begun = counts.begun;
    CHECK(begun < int(slots));
    work.reset();
    // The workers, no longer the engine's, go back to the pool and begin nothing on the way.
    CHECK(IdleThreadsReach(1));
    SettledIdleThreads();
    CHECK(counts.begun == begun);
}

TEST_CASE("an engine borrows the threads that an earlier one gave back")
{
    constexpr std::size_t workers = 8;
    const TThreadsKept kept;
    const auto heldAtOnce = [&] {
        THeldWork work;
        TReadAhead engine(work, workers, workers);
        REQUIRE(engine.Running());
        for (std::size_t slot = 0; slot < workers; ++slot)
            engine.Hand(slot);
        const std::size_t held = work.MostHeldAfterReaching(workers);
        const std::size_t idleWhileHeld = TReadAhead::IdleThreads();
        work.Release();
        for (std::size_t slot = 0; slot < workers; ++slot)
            engine.Take(slot);
        return std::pair(held, idleWhileHeld);
    };
    CHECK(heldAtOnce().first == workers);
    REQUIRE(IdleThreadsReach(workers));
    const std::size_t idleBefore = SettledIdleThreads();
    const auto [held, idleWhileHeld] = heldAtOnce();
    CHECK(held == workers);
    // Every thread the second engine had was an idle one: it made none.
    CHECK(idleWhileHeld == idleBefore - workers);
}

TEST_CASE("idle threads end once they have waited their lifetime, and engines still get threads")
{
    const TThreadsKept kept;
    TRunCounts counts;
    {
        TSlowWork work(counts);
        TReadAhead engine(work, 4, 4);
        for (std::size_t slot = 0; slot < 4; ++slot)
            engine.Hand(slot);
        for (std::size_t slot = 0; slot < 4; ++slot)
            engine.Take(slot);
    }
    REQUIRE(IdleThreadsReach(1));
    TReadAhead::SetIdleLifetime(10ms);
    const auto until = std::chrono::steady_clock::now() + 10s;
    while (TReadAhead::IdleThreads() > 0 && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(1ms);
    CHECK(TReadAhead::IdleThreads() == 0);
    TReadAhead::SetIdleLifetime(30s);

    TRunCounts later;
    TSlowWork work(later);
    TReadAhead engine(work, 4, 4);
    REQUIRE(engine.Running());
    for (std::size_t slot = 0; slot < 4; ++slot)
        engine.Hand(slot);
    for (std::size_t slot = 0; slot < 4; ++slot)
        engine.Take(slot);
    CHECK(later.begun == 4);
}
