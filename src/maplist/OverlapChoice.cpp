#include "OverlapChoice.h"

#include "platform/MachineLoad.h"

#include <algorithm>
#include <atomic>
#include <utility>

namespace {

using namespace std::chrono_literals;

std::atomic<TOverlapClock> gClock{nullptr};
std::atomic<TOverlapLoad> gLoad{nullptr};

std::chrono::nanoseconds Now()
{
    if (const TOverlapClock clock = gClock.load(std::memory_order_relaxed))
        return clock();
    return std::chrono::steady_clock::now().time_since_epoch();
}

// The first look is short, so that a pass on a share waits for only a few files one after
// the other; every look lasts at least kShortestLook, so that one file held up by the
// scheduler weighs little, and is lengthened until it does.
constexpr std::size_t kFirstLook = 8;
constexpr std::chrono::nanoseconds kShortestLook = 1ms;
// Between two looks in the chosen mode.
constexpr std::size_t kLook = 1024;
// A trial of the other mode: files in flight need enough files to fill the workers twice;
// one after the other a few do, since each is as slow as the files are, and quick ones are
// lengthened to the shortest trial.
constexpr std::size_t kTrialInFlight = 128;
constexpr std::size_t kTrialInTurn = 8;
constexpr std::chrono::nanoseconds kShortestTrial = 250us;
constexpr std::size_t kLongestTrial = 256;
// On a busy machine a trial in flight lasts longer: its workers are woken as it starts, and
// each waits for a processor, for up to a scheduler's slice, before it reads a file. Over a
// stretch of a few slices those waits weigh little; in the few files of a shorter one they
// are most of its time. (On a quiet machine the short trial tells, and costs less where it
// loses.)
constexpr std::chrono::nanoseconds kShortestBusyTrial = 3ms;
constexpr std::size_t kLongestBusyTrial = 4096;
// The other mode is tried again after this many files, twice as many after each trial that
// lost, up to the most.
constexpr std::size_t kFirstRecheck = 4096;
constexpr std::size_t kLongestRecheck = 65536;
// A rate that moves by this factor either way, in two looks in a row, calls for a trial at
// once: on a busy machine one look alone moves that much now and then.
constexpr double kMoved = 3;
// Files in flight are chosen only when they go through files this much faster: near a tie,
// one file after the other is the simpler way, costs the machine less, and is what a short
// trial on a busy machine can't tell apart from noise. Not much more, though: on a local
// disk files in flight in runs gain a few times idle, but on a busy machine less.
constexpr double kGain = 1.2;
// A pass leaves its choice to the next only where files in flight took this many times as
// long a file: on a busy machine a trial in flight loses by less now and then where files in
// flight are faster, as the next trial may show; where each request waits for one server
// process it loses by more.
constexpr double kClearLoss = 2;
// Files that take less than this one after the other have nothing to gain in flight: the
// pass's own work on each entry costs about as much.
constexpr std::chrono::nanoseconds kQuickFile = 1us;
// A run in flight is made about this long, in the time its files took one after the other:
// handing it to a worker and back, with the thread's wake, costs a few microseconds.
constexpr std::chrono::nanoseconds kRunTime = 128us;
// The run length before any file has been timed, which only a fixed mode sees.
constexpr std::size_t kFixedRun = 8;

bool Busy()
{
    if (const TOverlapLoad busy = gLoad.load(std::memory_order_relaxed))
        return busy();
    return MachineBusy();
}

} // namespace

void SetOverlapClock(TOverlapClock clock) { gClock.store(clock); }
void SetOverlapLoad(TOverlapLoad busy) { gLoad.store(busy); }

std::optional<TOverlapMemory::TState> TOverlapMemory::Recall(std::string_view directory)
{
    const std::lock_guard lock(mutex_);
    if (directory_ != directory)
        return std::nullopt;
    return state_;
}

void TOverlapMemory::Keep(std::string_view directory, const std::optional<TState> &state)
{
    const std::lock_guard lock(mutex_);
    state_ = state;
    if (state)
        directory_.assign(directory);
    else
        directory_.clear();
}

TOverlapChoice::TOverlapChoice(TFileOverlap overlap, TOverlapMemory &memory,
                               std::string_view directory)
    : TOverlapChoice(overlap)
{
    if (phase_ != TPhase::Steady)
        return;
    memory_ = &memory;
    directory_ = directory;
    if (const std::optional<TOverlapMemory::TState> last = memory.Recall(directory)) {
        // One file after the other, as the last pass ended, measured against its rate: the
        // other mode is tried when it is due, or when the rate moves.
        recheck_ = last->recheck;
        sinceDecided_ = last->sinceDecided;
        decided_ = last->perFile;
        measured_ = true;
        clearlyInTurn_ = true;
    }
}

TOverlapChoice::~TOverlapChoice()
{
    if (!memory_)
        return;
    // Only a pass that ends one file after the other, having found that clearly faster,
    // leaves anything: one that found files in flight faster or about as fast, or ended on
    // trial, leaves the next to measure afresh.
    const bool inTurnChosen = phase_ == TPhase::Steady && !inFlight_ && clearlyInTurn_;
    memory_->Keep(directory_, inTurnChosen ? std::optional<TOverlapMemory::TState>(
                                                 {recheck_, sinceDecided_, decided_})
                                           : std::nullopt);
}

TOverlapChoice::TOverlapChoice(TFileOverlap overlap)
    : inFlight_(overlap == TFileOverlap::Always)
    , runLength_(kFixedRun)
{
    if (overlap != TFileOverlap::WhenSlow)
        return;
    phase_ = TPhase::Steady;
    Arm(kFirstLook);
    recheck_ = kFirstRecheck;
}

void TOverlapChoice::Begin()
{
    started_ = Now();
    lookFiles_ = 0;
}

void TOverlapChoice::Started()
{
    started_ = Now();
    lookFiles_ = 0;
    Arm(segment_);
}

void TOverlapChoice::NoThreads()
{
    inFlight_ = false;
    phase_ = TPhase::Fixed;
    untilLook_ = kNever;
}

void TOverlapChoice::TimedInTurn(TDuration perFile)
{
    const auto files = kRunTime.count() / std::max<TDuration::rep>(perFile.count(), 1);
    runLength_ = static_cast<std::size_t>(std::clamp<TDuration::rep>(files, 1, kLongestRun));
}

void TOverlapChoice::Arm(std::size_t files)
{
    segment_ = files;
    untilLook_ = files;
}

namespace {

bool Moved(std::chrono::nanoseconds now, std::chrono::nanoseconds before)
{
    const double a = static_cast<double>(now.count()), b = static_cast<double>(before.count());
    return a > b * kMoved || b > a * kMoved;
}

} // namespace

bool TOverlapChoice::Look()
{
    lookFiles_ += segment_;
    const TDuration now = Now();
    const TDuration elapsed = now - started_;
    const bool trial = phase_ == TPhase::Trial;
    const bool busyTrial = trial && inFlight_ && busy_;
    const std::size_t longest = !trial ? kNever : busyTrial ? kLongestBusyTrial : kLongestTrial;
    const TDuration shortest = !trial ? kShortestLook : busyTrial ? kShortestBusyTrial
                                                                   : kShortestTrial;
    if (elapsed < shortest && lookFiles_ < longest) {
        Arm(std::min(lookFiles_, longest - lookFiles_));
        return false;
    }
    const std::size_t files = lookFiles_;
    const TDuration perFile{elapsed.count() / static_cast<TDuration::rep>(files)};
    started_ = now;
    lookFiles_ = 0;
    if (!inFlight_)
        TimedInTurn(perFile);
    return trial ? EndTrial(perFile) : Steady(perFile, files);
}

bool TOverlapChoice::Steady(TDuration perFile, std::size_t files)
{
    if (std::exchange(confirming_, false) && !Faster(perFile, beforeTrial_)) {
        // The mode that won its trial loses over a whole look to the mode left, measured
        // over a whole look before the trial: back to that one.
        clearlyInTurn_ = inFlight_ && InFlightOverInTurn(perFile, beforeTrial_) >= kClearLoss;
        inFlight_ = !inFlight_;
        decided_ = beforeTrial_;
        sinceDecided_ = 0;
        recheck_ = std::min(recheck_ * 2, kLongestRecheck);
        Arm(kLook);
        return true;
    }
    sinceDecided_ += files;
    const bool moved = Moved(perFile, decided_);
    const bool movedTwice = moved && moved_;
    moved_ = moved;
    const bool due = !measured_ || sinceDecided_ >= recheck_ || movedTwice;
    measured_ = true;
    if (due && (inFlight_ || perFile >= kQuickFile))
        return StartTrial(perFile);
    if (due) {
        decided_ = perFile;
        sinceDecided_ = 0;
    }
    Arm(kLook);
    return false;
}

bool TOverlapChoice::StartTrial(TDuration perFile)
{
    moved_ = false;
    beforeTrial_ = perFile;
    inFlight_ = !inFlight_;
    phase_ = TPhase::Trial;
    busy_ = inFlight_ && Busy();
    Arm(inFlight_ ? kTrialInFlight : kTrialInTurn);
    return true;
}

bool TOverlapChoice::Faster(TDuration perFile, TDuration otherPerFile) const
{
    const TDuration inFlight = inFlight_ ? perFile : otherPerFile;
    const TDuration inTurn = inFlight_ ? otherPerFile : perFile;
    const bool inFlightFaster = static_cast<double>(inFlight.count()) * kGain <
                                static_cast<double>(inTurn.count());
    return inFlightFaster == inFlight_;
}

double TOverlapChoice::InFlightOverInTurn(TDuration perFile, TDuration otherPerFile) const
{
    const TDuration inFlight = inFlight_ ? perFile : otherPerFile;
    const TDuration inTurn = inFlight_ ? otherPerFile : perFile;
    return static_cast<double>(inFlight.count()) /
           static_cast<double>(std::max<TDuration::rep>(inTurn.count(), 1));
}

bool TOverlapChoice::EndTrial(TDuration perFile)
{
    const bool wantInFlight = Faster(perFile, beforeTrial_) == inFlight_;
    const bool kept = wantInFlight == inFlight_;
    clearlyInTurn_ = !wantInFlight && InFlightOverInTurn(perFile, beforeTrial_) >= kClearLoss;
    phase_ = TPhase::Steady;
    sinceDecided_ = 0;
    // A trial that lost makes the next trial wait twice as long; a change starts afresh,
    // unless its first look takes it back.
    const bool lost = !kept;
    confirming_ = kept;
    recheck_ = lost ? std::min(recheck_ * 2, kLongestRecheck) : kFirstRecheck;
    decided_ = kept ? perFile : beforeTrial_;
    inFlight_ = wantInFlight;
    Arm(kLook);
    return !kept;
}
