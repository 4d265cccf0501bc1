#pragma once

// What the two passes share of how they go through their files in stretches, one file after
// the other or with many in flight, as the overlap choice decides.

#include "platform/ReadAhead.h"

#include <cstddef>
#include <optional>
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
    // Whether there are threads to work with.
    bool Start()
    {
        if (!engine) {
            slots.resize(count);
            engine.emplace(work, slots.size());
        }
        return engine->Running();
    }
};

