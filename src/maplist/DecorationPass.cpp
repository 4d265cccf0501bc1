#include "Passes.h"

#include "OverlapChoice.h"
#include "PassMonitor.h"
#include "PassStretches.h"
#include "mapfile/RscField.h"
#include "platform/Files.h"
#include "platform/ReadAhead.h"

#include <algorithm>
#include <string>
#include <vector>

namespace {

// Decoration reads up to this many files ahead of the entry in hand: more than the workers,
// so that none of them waits while the pass takes a result.
constexpr std::size_t kReadSlots = 2 * TReadAhead::kMaxWorkers;
// Decorates entries from next on, one file after the other, until the end or until the
// choice goes for files in flight; next is then the entry to go on from.
TStretch DecorateInTurn(TFileItems &items, std::size_t &next, TPassMonitor *monitor,
                        TOverlapChoice &choice)
{
    std::string path;
    while (next < items.Count()) {
        if (monitor && !monitor->BeforeFile(next, next))
            return TStretch::Stopped;
        JoinPath(path, items.Directory(), items.FileName(next));
        TFileIdentity identity;
        std::string rscName = ReadRscName(path, identity);
        items.Decorate(next, std::move(rscName), identity);
        ++next;
        if (choice.FileDone())
            break;
    }
    return TStretch::Done;
}

struct TReadSlot {
    std::string path;
    std::string rscName;
    TFileIdentity identity;
};

class TReadNames final : public TReadAhead::TWork {
public:
    explicit TReadNames(std::vector<TReadSlot> &slots)
        : slots_(slots) {}
    void Run(std::size_t slot) override
    {
        TReadSlot &read = slots_[slot];
        read.rscName = ReadRscName(read.path, read.identity);
    }

private:
    std::vector<TReadSlot> &slots_;
};

// Decorates entries from next on with their files read ahead, until the end or until the
// choice goes back to one file after the other; next is then the entry to go on from. Entry
// e's file is read in slot e % slots; a slot is filled again once its entry is decorated.
TStretch DecorateAhead(TFileItems &items, std::size_t &next, TPassMonitor *monitor,
                       TOverlapChoice &choice, TWorkers<TReadSlot, TReadNames> &workers)
{
    if (!workers.Start())
        return TStretch::NoThreads;
    const std::size_t count = items.Count();
    std::vector<TReadSlot> &slots = workers.slots;
    TReadAhead &engine = *workers.engine;
    const std::size_t ring = slots.size();
    std::size_t handed = next; // the entries before it are handed
    const auto hand = [&] {
        JoinPath(slots[handed % ring].path, items.Directory(), items.FileName(handed));
        engine.Hand(handed % ring);
        ++handed;
    };
    while (handed < count && handed < next + ring)
        hand();
    // Once the choice turns, the files already in flight are taken in turn and no more go.
    bool leaving = false;
    for (; next < handed; ++next) {
        if (monitor && !monitor->BeforeFile(next, next))
            return TStretch::Stopped;
        engine.Take(next % ring);
        items.Decorate(next, std::move(slots[next % ring].rscName), slots[next % ring].identity);
        leaving = leaving || choice.FileDone();
        if (!leaving && handed < count)
            hand();
    }
    return TStretch::Done;
}

} // namespace

void RunDecorationPass(TFileItems &items, TPassMonitor *monitor)
{
    const TFileItems::UpdateScope update(items);
    const TDirectoryHold directory(items.Directory());
    const std::size_t count = items.Count();
    if (monitor)
        monitor->Begin(count);
    TOverlapChoice choice(FileOverlap());
    TWorkers<TReadSlot, TReadNames> workers(std::min(kReadSlots, count));
    std::size_t next = 0;
    while (next < count) {
        choice.Begin();
        const TStretch stretch = choice.InFlight()
                                     ? DecorateAhead(items, next, monitor, choice, workers)
                                     : DecorateInTurn(items, next, monitor, choice);
        if (stretch == TStretch::Stopped)
            return;
        if (stretch == TStretch::NoThreads)
            choice.NoThreads();
    }
    if (monitor)
        monitor->Finish(count);
}
