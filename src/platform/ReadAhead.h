#pragma once

// Work on many files at once for a pass that still takes their results one by one, in order.
// The pass owns a ring of slots, each holding what one file's work needs and gives; it hands
// a slot to the engine once filled and takes it back when the work is done. Worker threads
// run the work, so a file's open and read wait for the system while the pass handles the
// files before it. Exceptions raised by the work come back to the pass unchanged, on its own
// thread, when it takes the slot.
//
// The threads belong to the process, not to the engine: an engine borrows them from a pool
// as it wants them and gives them back when it ends, without waiting for them to wake, so
// that a pass never waits for a thread to end; on a busy machine, where each thread waits for
// a processor before it ends, that cost milliseconds a pass. A thread that no engine borrows
// within its idle lifetime ends (see kIdleLifetime).

#include <chrono>
#include <cstddef>
#include <memory>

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

    // Borrows up to workers threads for slots slots; LimitWorkers borrows more. Where the
    // system gives fewer threads, or none, the engine makes do with those it got: Running()
    // tells whether there is any.
    TReadAhead(TWork &work, std::size_t slots, std::size_t workers = kMaxWorkers);
    // Stops (see Stop): once it returns, no work runs and none will. The threads go back to
    // the pool on their own.
    ~TReadAhead();
    TReadAhead(const TReadAhead &) = delete;
    TReadAhead &operator=(const TReadAhead &) = delete;

    bool Running() const;

    // Hands slot to the workers. Slots are taken up in the order they are handed.
    void Hand(std::size_t slot);

    // Waits until the work on slot has ended or has paused (see Pause), and rethrows the
    // exception it raised, if any. Gives whether it has paused: the slot is the pass's again
    // once its work has ended.
    bool Take(std::size_t slot);

    // At most this many workers take up slots from now on (at least one): work that waits
    // for the system gains from many, work that keeps the processors busy only from as many
    // as there are of them. The workers beyond it finish what they hold, then wait; where
    // fewer have been borrowed, the rest are (up to kMaxWorkers and the slots), so that a
    // pass whose files never wait doesn't hold threads it never uses.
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

    // The pool's threads that no engine holds now, waiting to be borrowed.
    static std::size_t IdleThreads();
    // How long an idle thread waits to be borrowed before it ends, unless set otherwise: not
    // at all. Threads kept for the next pass spare it their start, but beside a busy thread
    // on every processor the passes over 100,000 files that borrowed them went several times
    // slower in the benchmark than with threads made afresh (1.4 of the C loop against 0.3),
    // which the system spreads over the processors as it makes them.
    static constexpr std::chrono::milliseconds kIdleLifetime{0};
    // Threads already idle go by the new length from now on.
    static void SetIdleLifetime(std::chrono::milliseconds lifetime);

    // What the engine and the threads that serve it share: it lives as long as either.
    class TCore;

private:
    std::shared_ptr<TCore> core_;
};
