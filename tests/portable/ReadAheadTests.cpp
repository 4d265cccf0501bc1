// The engine's workers: as many work at once as the pass asks for, up to its most, however
// many it started with.

#include "platform/ReadAhead.h"

#include <doctest/doctest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <thread>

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
