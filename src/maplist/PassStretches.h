#pragma once

// What the two passes share of how they go through their files in stretches, one file after
// the other or with many in flight, as the overlap choice decides.

#include "platform/ReadAhead.h"

#include <algorithm>
#include <cstddef>
#include <optional>
#include <thread>
#include <vector>

// How a stretch of a pass ended: with its entries done, or at the point where the pass goes
// on in the other mode, stopped by the monitor, or without having begun, for want of threads.
enum class TStretch { Done, Stopped, NoThreads };

// The workers of a pass, started when it first keeps files in flight and kept until it ends,
// however often it goes back and forth.
template <class TSlot, class TWork> struct TWorkers {
    // The slots outlive the engine, whose workers fill them.
    std::vector<TSlot> slots;
    TWork work;
    std::optional<TReadAhead> engine;
    std::size_t count; // of slots, made with the engine: a pass in turn allocates none

    template <class... TArgs>
    explicit TWorkers(std::size_t slotCount, const TArgs &...args)
        : work(slots, args...)
        , count(slotCount) {}
    // Whether there are threads to work with. The engine starts with one worker: each
    // stretch sets how many it wants (LimitWorkersForRuns), and more are started then.
    bool Start()
    {
        if (!engine) {
            slots.resize(count);
            engine.emplace(work, slots.size(), 1);
        }
        return engine->Running();
    }
};

// Runs of many files are quick files, which keep a processor busy rather than wait: more
// workers than processors would only take turns at them and at the engine's lock.
inline void LimitWorkersForRuns(TReadAhead &engine, std::size_t runLength)
{
    static const std::size_t processors = std::max(1U, std::thread::hardware_concurrency());
    engine.LimitWorkers(runLength > 1 ? processors : TReadAhead::kMaxWorkers);
}

// Waits for the run in slot, or, for a run of quick files that no worker has taken up yet,
// does it here rather than wait: a worker's wake can take longer than the run. A slow file
// waits for the system, whoever asks.
template <class TWork>
void TakeRun(TReadAhead &engine, TWork &work, std::size_t slot, std::size_t runLength)
{
    if (runLength > 1 && engine.Withdraw(slot))
        work.Run(slot);
    else
        engine.Take(slot);
}
