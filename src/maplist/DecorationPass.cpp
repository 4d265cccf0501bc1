#include "Passes.h"

#include "OverlapChoice.h"
#include "PassMonitor.h"
#include "PassStretches.h"
#include "mapfile/RscField.h"
#include "platform/Files.h"
#include "platform/ReadAhead.h"

#include <algorithm>
#include <array>
#include <exception>
#include <optional>
#include <string>
#include <vector>

namespace {

// Files in flight are handed to the workers in runs of consecutive entries: a worker reads a
// run's files one after the other and gives the run back once, so that on a local disk, where
// a file takes a few microseconds, the hand-offs between threads are paid once a run rather
// than once a file. The choice sets the length from how long a file takes one after the other
// (one file a run where each waits for a server). Up to kSlowAhead files are in flight in
// runs of one, and in runs of several while the pass tries files in flight: many more than
// workers, so that a file that takes long holds up none of them, and few enough that leaving
// files in flight is quick. Once the pass has chosen files in flight, runs of quick files go
// up to kMostAhead ahead: on a busy machine the pass's thread waits for a processor for a
// scheduler's slice or so at a time, and the workers, which read a few thousand files in that
// time, would stop for want of room meanwhile. Entry e's file is read in file slot
// e % kMostAhead.
constexpr std::size_t kSlowAhead = 256;
constexpr std::size_t kMostAhead = 4096;
static_assert(TOverlapChoice::kLongestRun <= kSlowAhead && kSlowAhead <= kMostAhead);
// A trial of slow files, one a run, keeps fewer in flight: a trial that loses leaves them to
// be finished in the slower mode.
constexpr std::size_t kTrialAhead = 2 * TReadAhead::kMaxWorkers;
// Slow files (runs of one, by the choice) go to the workers in runs of this many where hints
// of reads pay (TDirectoryHold::ReadHintsPay): a worker opens the run's files, telling the
// system of each read as it opens the file, then reads them, so that it waits for their disk
// once rather than once a file, and the disk has this many times as many reads to serve as
// there are workers. (On a cold cache each read that a thread waits for costs the system a wake-up
// of that thread, which limits the reads a second far below what the disk serves.) Few
// enough that the workers' files together stay within the room ahead for slow files, and
// that the disk's queue holds them.
constexpr std::size_t kSlowRun = 4;
static_assert(kSlowRun * TReadAhead::kMaxWorkers <= kSlowAhead && kSlowRun <= kTrialAhead);
// The longest file name, in bytes, that the systems' own file systems take in common use.
constexpr std::size_t kLongestFileName = 255;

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

struct TReadFile {
    std::string path;
    std::string rscName;
    TFileIdentity identity;
};

// A run of files read by one worker: the entries from first on. A file that fails ends the
// run: the pass stops there, so the files after it are not read.
struct TReadRun {
    std::size_t first = 0;
    std::size_t length = 0;
    bool together = false; // its files opened, then read (kSlowRun)
    std::size_t failedAt = 0; // with error, the file that failed
    std::exception_ptr error;
};

class TReadNames final : public TReadAhead::TWork {
public:
    explicit TReadNames(std::vector<TReadRun> &runs)
        : runs_(runs) {}
    // The file slots, made with the workers.
    std::vector<TReadFile> files;
    TReadFile &FileOf(std::size_t entry) { return files[entry % files.size()]; }

    void Run(std::size_t slot) override
    {
        TReadRun &run = runs_[slot];
        run.error = nullptr;
        if (run.together) {
            ReadTogether(run);
            return;
        }
        for (std::size_t i = 0; i < run.length; ++i) {
            TReadFile &file = FileOf(run.first + i);
            try {
                file.rscName = ReadRscName(file.path, file.identity);
            } catch (...) {
                // Raised in the pass when it comes to this file, after those before it.
                run.error = std::current_exception();
                run.failedAt = i;
                return;
            }
        }
    }

private:
    // Opens the run's files, each with a hint of its read, then reads them in turn. A file
    // that fails to open ends the opens, and is raised once the files before it are read.
    void ReadTogether(TReadRun &run)
    {
        std::array<std::optional<TRscNameRead>, kSlowRun> reads;
        std::size_t opened = 0;
        std::exception_ptr openError;
        try {
            for (; opened < run.length; ++opened)
                reads[opened].emplace(FileOf(run.first + opened).path);
        } catch (...) {
            openError = std::current_exception();
        }
        for (std::size_t i = 0; i < opened; ++i) {
            TReadFile &file = FileOf(run.first + i);
            try {
                file.rscName = reads[i]->Finish(file.identity);
            } catch (...) {
                // The files opened after it are closed unread as reads ends.
                run.error = std::current_exception();
                run.failedAt = i;
                return;
            }
        }
        if (openError) {
            run.error = openError;
            run.failedAt = opened;
        }
    }

    std::vector<TReadRun> &runs_;
};

// Decorates entries from next on with their files read ahead, until the end or until the
// choice goes back to one file after the other; next is then the entry to go on from. Runs
// go in the slots in turn; a slot is handed again once its run's entries are decorated.
TStretch DecorateAhead(TFileItems &items, std::size_t &next, TPassMonitor *monitor,
                       TOverlapChoice &choice, TWorkers<TReadRun, TReadNames> &workers,
                       bool readHintsPay)
{
    if (!workers.Start())
        return TStretch::NoThreads;
    const std::size_t count = items.Count();
    std::vector<TReadRun> &runs = workers.slots;
    TReadAhead &engine = *workers.engine;
    TReadNames &work = workers.work;
    if (work.files.empty()) {
        // Each slot's path is made as long as any file's at once, so that filling a slot
        // for the first time costs no allocation of its own: a pass allocates for its files
        // alone, however many of the slots it comes to use.
        work.files.resize(kMostAhead);
        for (TReadFile &file : work.files)
            file.path.reserve(items.Directory().size() + 1 + kLongestFileName);
    }
    // The choice's run length tells quick files from slow ones, for the workers and the room
    // ahead; the files handed in a run may be more (kSlowRun).
    const std::size_t length = choice.RunLength();
    const bool together = length == 1 && readHintsPay;
    const std::size_t runFiles = together ? kSlowRun : length;
    LimitWorkersForRuns(engine, length);
    const std::size_t first = next;
    std::size_t handed = next; // the entries before it are handed
    std::size_t handedRuns = 0;
    const std::size_t ring = runs.size();
    std::size_t takenRuns = 0;
    // Whether another run may go: the runs in flight fit in the run slots, and their files,
    // counted from the entry in hand, in the file slots.
    const auto room = [&] {
        // The room ahead for quick files grows with the files the stretch has taken, so
        // that leaving it soon after it began costs little.
        const std::size_t grown = std::min(kMostAhead, kSlowAhead + (next - first));
        const std::size_t most = length == 1 ? (choice.Trying() ? kTrialAhead : kSlowAhead)
                                              : (choice.Trying() ? kSlowAhead : grown);
        const std::size_t files = std::min(runFiles, count - handed);
        return handed < count && handedRuns - takenRuns < ring && handed + files <= next + most;
    };
    const auto hand = [&] {
        const std::size_t slot = handedRuns % ring;
        TReadRun &run = runs[slot];
        run.first = handed;
        run.length = std::min(runFiles, count - handed);
        run.together = together;
        for (std::size_t i = 0; i < run.length; ++i)
            JoinPath(work.FileOf(handed + i).path, items.Directory(), items.FileName(handed + i));
        engine.Hand(slot);
        handed += run.length;
        ++handedRuns;
    };
    while (room())
        hand();
    // Once the choice turns, the files already in flight are taken in turn and no more go.
    bool leaving = false;
    // The stretch is timed once the runs first handed are half taken, or as many as there
    // are workers: every worker has started on one by then.
    const std::size_t timedFrom = std::min(handedRuns / 2, TReadAhead::kMaxWorkers);
    while (takenRuns < handedRuns) {
        const std::size_t slot = takenRuns % ring;
        TReadRun &run = runs[slot];
        for (std::size_t i = 0; i < run.length; ++i, ++next) {
            if (monitor && !monitor->BeforeFile(next, next))
                return TStretch::Stopped;
            if (i == 0) {
                TakeRun(engine, work, slot, length);
                if (takenRuns == timedFrom)
                    choice.Started();
            }
            if (run.error && i == run.failedAt)
                std::rethrow_exception(run.error);
            TReadFile &file = work.FileOf(next);
            items.Decorate(next, std::move(file.rscName), file.identity);
            leaving = leaving || choice.FileDone();
        }
        ++takenRuns; // its slots are free again
        while (!leaving && room())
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
    static TOverlapMemory memory; // what the last decoration pass found of files in flight
    TOverlapChoice choice(FileOverlap(), memory, items.Directory());
    TWorkers<TReadRun, TReadNames> workers(std::min(kMostAhead, count));
    std::size_t next = 0;
    while (next < count) {
        choice.Begin();
        const TStretch stretch = choice.InFlight()
                                     ? DecorateAhead(items, next, monitor, choice, workers,
                                                     directory.ReadHintsPay())
                                     : DecorateInTurn(items, next, monitor, choice);
        if (stretch == TStretch::Stopped)
            return;
        if (stretch == TStretch::NoThreads)
            choice.NoThreads();
    }
    if (monitor)
        monitor->Finish(count);
}
