#pragma once

// Work on many files at once for a pass that still takes their results one by one, in order.
// The pass owns a ring of slots, each holding what one file's work needs and gives; it hands
// a slot to the engine once filled and takes it back when the work is done. A fixed pool of
// worker threads runs the work, so a file's open and read wait for the system while the pass
// handles the files before it. Exceptions raised by the work come back to the pass unchanged,
// on its own thread, when it takes the slot.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

class TReadAhead {
public:
    using TClock = std::chrono::steady_clock;

    // What a worker does with a slot. Run may raise: the exception is kept for the pass.
    class TWork {
    public:
        virtual void Run(std::size_t slot) = 0;

    protected:
        ~TWork() = default;
    };

    // How many files are worked on at once, at most. Files that wait for a disk gain from
    // more than 32 (a cold cache's reads keep the device's queue fuller), and so do files on
    // a share.
    static constexpr std::size_t kMaxWorkers = 64;

    // Starts up to workers threads for slots slots; LimitWorkers starts more. Where the
    // system gives fewer threads, or none, the engine makes do with those it got: Running()
    // tells whether there is any.
    TReadAhead(TWork &work, std::size_t slots, std::size_t workers = kMaxWorkers);
    // Stops, and waits for every worker to end: no work runs once the engine is gone.
    ~TReadAhead();
    TReadAhead(const TReadAhead &) = delete;
    TReadAhead &operator=(const TReadAhead &) = delete;

    bool Running() const { return running_; }
    // Whether workers are still being started: until then fewer work than will.
    bool Starting() const { return starting_.load(std::memory_order_relaxed); }

    // Hands slot to the workers. Slots are taken up in the order they are handed.
    void Hand(std::size_t slot);

    // Waits until the work on slot has ended or has paused (see Pause), and rethrows the
    // exception it raised, if any. Gives whether it has paused: the slot is the pass's again
    // once its work has ended.
    bool Take(std::size_t slot);

    // At most this many workers take up slots from now on (at least one): work that waits
    // for the system gains from many, work that keeps the processors busy only from as many
    // as there are of them. The workers beyond it finish what they hold, then wait; where
    // fewer have been started, the rest are started (up to kMaxWorkers and the slots), so
    // that a pass whose files never wait doesn't pay for threads it never uses.
    void LimitWorkers(std::size_t workers);

    // Takes slot back if no worker has taken it up yet, so that the pass can do its work
    // itself rather than wait for a worker to wake: gives whether it did. The slot is the
    // pass's again, as after Take. Only for work that doesn't pause, and for the slot the
    // pass is to take next (the oldest handed).
    bool Withdraw(std::size_t slot);

    // Hands nothing more out: slots not yet taken up are dropped, paused work is told to end,
    // and the call returns once no work runs any more.
    void Stop();

    // For work that holds its file between two steps. Called by Run: the slot counts as
    // taken by the pass, which then lets the work go on with Resume. Gives whether it may go
    // on: not when the pass hasn't resumed it within longest, or has stopped.
    bool Pause(std::size_t slot, TClock::duration longest);
    // Lets the paused work on slot go on, unless it has given up waiting already. Take then
    // waits for its end.
    void Resume(std::size_t slot);

private:
    enum class TState { Idle, Handed, Working, Paused, Resumed, Ended };

    // Each worker but the first is started by the one before it, so that the pass doesn't
    // wait for the threads to be made.
    void StartNext();
    void Serve();
    bool Settled(std::size_t slot) const;

    TWork &work_;
    std::mutex mutex_;
    // Idle workers wait here for handed slots, paused work for its resumption.
    std::condition_variable toIdle_;
    std::condition_variable toPaused_;
    // The pass waits here for a slot to settle, and for the workers to go quiet.
    std::condition_variable toPass_;
    std::vector<TState> states_;
    std::vector<std::exception_ptr> errors_;
    // The handed slots not yet taken up, in order: a ring as long as the slots.
    std::vector<std::size_t> queue_;
    std::size_t queueHead_ = 0;
    std::size_t queued_ = 0;
    std::size_t idleWorkers_ = 0;
    std::size_t busyWorkers_ = 0;
    bool passWaits_ = false;
    bool wakeSent_ = false; // an idle worker is being woken
    std::size_t workerLimit_ = kMaxWorkers;
    bool stopping_ = false;
    bool quit_ = false;
    bool running_ = false;
    // Reserved for the most workers there can be, so that it never moves while they are
    // started; the workers started so far, and how many are wanted, are guarded by
    // startMutex_. The workers wanted only ever grow.
    std::mutex startMutex_;
    std::vector<std::thread> workers_;
    std::size_t most_ = 0;
    std::size_t wanted_ = 0;
    std::atomic<bool> starting_{true};
};
