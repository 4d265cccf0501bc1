#pragma once

// How a pass decides, as it goes, whether files in flight pay. It can't tell from how long
// one file takes: a busy machine makes quick files look slow, and a file that waits for a
// server costs no more of the machine than a local one. So it measures what it decides: it
// times stretches of files in the mode it is in, tries the other mode for a short stretch
// when there is reason to (at the start, whenever the rate moves by a large factor, and
// every few thousand files), and keeps whichever went through more files a second. A pass
// thus ends in the right mode whichever way its files change on the way, and never spends
// more than one short stretch at a time in the slower one.

#include "Passes.h"

#include <chrono>
#include <cstddef>
#include <limits>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

// Where the choice reads the time: the steady clock, unless a test gives its own. The clock
// is read at the ends of stretches only, never for each file.
using TOverlapClock = std::chrono::nanoseconds (*)();
void SetOverlapClock(TOverlapClock clock); // nullptr: the steady clock again
// Where the choice learns whether the machine is busy: the system's measure, unless a test
// gives its own. Asked once a trial of files in flight, as it starts.
using TOverlapLoad = bool (*)();
void SetOverlapLoad(TOverlapLoad busy); // nullptr: the system's measure again

// What a pass's choice leaves for the next pass of the same kind in the same directory: that
// files in flight went through clearly fewer files a second there, and how far the pass had
// come towards trying them again. Trying them costs more than its own files where the file
// system serves one request at a time (under Wine, where every open goes through one server
// process): one file after the other is often slower for a while after a stretch in flight,
// on a busy machine for up to a second. A pass that set out afresh would pay that at its start
// each time; one that takes up where the last left off tries files in flight only as often
// as a long pass would, and still at once where its files' rate moves far from the last
// pass's. One directory is kept, the last.
class TOverlapMemory {
public:
    struct TState {
        std::size_t recheck;      // files after which the other mode is tried again
        std::size_t sinceDecided; // files since the mode was last chosen
        std::chrono::nanoseconds perFile; // one file after the other, when it was chosen
    };
    std::optional<TState> Recall(std::string_view directory);
    void Keep(std::string_view directory, const std::optional<TState> &state);

private:
    std::mutex mutex_;
    std::string directory_;
    std::optional<TState> state_;
};

class TOverlapChoice {
public:
    explicit TOverlapChoice(TFileOverlap overlap);
    // For a pass over directory: it takes up what the last pass there with the same memory
    // left, and leaves what it finds for the next.
    TOverlapChoice(TFileOverlap overlap, TOverlapMemory &memory, std::string_view directory);
    ~TOverlapChoice();
    TOverlapChoice(const TOverlapChoice &) = delete;
    TOverlapChoice &operator=(const TOverlapChoice &) = delete;

    // The mode of the stretch to come.
    bool InFlight() const { return inFlight_; }
    // Whether the mode is on trial, for a short stretch.
    bool Trying() const { return phase_ == TPhase::Trial; }
    // The pass begins a stretch in the current mode: its files are timed from here.
    void Begin();
    // The workers of a stretch in flight are all under way: the stretch is timed afresh
    // from here, so that their start (threads made or woken, the pipeline filled) weighs on
    // no comparison; it is paid once a change of mode, not once a file.
    void Started();
    // After each file of a stretch (each file written, for a rename). True when the pass
    // should end the stretch and go on in the other mode.
    bool FileDone() { return --untilLook_ == 0 && Look(); }
    // No threads are to be had: one file after the other from now on.
    void NoThreads();

    // In flight, files go to the workers in runs of consecutive files, read one after the
    // other by one worker, so that handing a run over costs little beside its files: up to
    // kLongestRun files, fewer the longer a file took one after the other when last timed,
    // and one where a file takes as long as a hand-off's worth of files.
    static constexpr std::size_t kLongestRun = 32;
    std::size_t RunLength() const { return runLength_; }

private:
    using TDuration = std::chrono::nanoseconds;
    static constexpr std::size_t kNever = std::numeric_limits<std::size_t>::max();

    enum class TPhase { Fixed, Steady, Trial };

    bool Look();
    bool Steady(TDuration perFile, std::size_t files);
    // Tries the other mode for a short stretch.
    bool StartTrial(TDuration perFile);
    // Keeps the faster mode of the two; true when that is the one the trial left.
    bool EndTrial(TDuration perFile);
    // Whether the current mode, at perFile, is the one to choose over the other at
    // otherPerFile.
    bool Faster(TDuration perFile, TDuration otherPerFile) const;
    // How many times as long a file takes in flight as one after the other, of perFile in
    // the current mode and otherPerFile in the other.
    double InFlightOverInTurn(TDuration perFile, TDuration otherPerFile) const;
    void Arm(std::size_t files);
    void TimedInTurn(TDuration perFile);

    bool inFlight_ = false;
    std::size_t runLength_;
    TPhase phase_ = TPhase::Fixed;
    std::size_t untilLook_ = kNever;
    std::size_t segment_ = 0;      // what untilLook_ was last set to
    std::size_t lookFiles_ = 0;    // the files of the look under way before this segment
    std::size_t sinceDecided_ = 0; // files since the mode was last chosen
    std::size_t recheck_ = 0;      // files after which the other mode is tried again
    TDuration started_{};
    TDuration decided_{};     // time per file in the current mode when it was chosen
    TDuration beforeTrial_{}; // time per file in the mode left for a trial
    bool measured_ = false;   // whether decided_ holds a measure yet
    bool moved_ = false;      // whether the last look's rate had moved far from decided_
    // A trial is short, and on a busy machine a short stretch is what the scheduler favours
    // most (a thread that has waited runs at once, for a while): after a trial that won,
    // the first whole look in its mode is set against the whole look of the mode left
    // before the trial, and the pass goes back if that one was faster.
    bool confirming_ = false;
    // Whether the machine was busy as the trial under way started.
    bool busy_ = false;
    // Whether one file after the other went through clearly more files a second when the two
    // modes were last set against each other.
    bool clearlyInTurn_ = false;
    TOverlapMemory *memory_ = nullptr;
    std::string_view directory_;
};
