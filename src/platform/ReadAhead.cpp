#include "ReadAhead.h"

#include <algorithm>
#include <system_error>
#include <utility>

TReadAhead::TReadAhead(TWork &work, std::size_t slots, std::size_t workers)
    : work_(work)
    , states_(slots, TState::Idle)
    , errors_(slots)
    , queue_(slots)
    , workerLimit_(std::max<std::size_t>(workers, 1))
    , most_(std::min(kMaxWorkers, slots))
    , wanted_(std::min(workers, most_))
{
    workers_.reserve(most_);
    StartNext();
    running_ = !workers_.empty();
}

void TReadAhead::StartNext()
{
    const std::lock_guard lock(startMutex_);
    if (workers_.size() < wanted_) {
        try {
            workers_.emplace_back([this] { Serve(); });
        } catch (const std::system_error &) {
            // The system gives no more threads: those started do the work, and with none
            // the pass goes on without the engine.
            wanted_ = workers_.size();
        }
    }
    if (workers_.size() >= wanted_)
        starting_.store(false, std::memory_order_relaxed);
}

TReadAhead::~TReadAhead()
{
    Stop();
    {
        const std::lock_guard lock(mutex_);
        quit_ = true;
    }
    toIdle_.notify_all();
    // Every worker wanted is started, however short the pass, so that a pass costs the
    // same threads whatever its files; those started now see quit_ and end at once. The ones
    // the workers have not started yet are started here, all at once: on a busy machine each
    // worker waits for a processor before it starts the next, and waiting for the rest of
    // that chain would cost a wait per worker.
    {
        const std::lock_guard lock(startMutex_);
        while (workers_.size() < wanted_) {
            try {
                workers_.emplace_back([this] { Serve(); });
            } catch (const std::system_error &) {
                wanted_ = workers_.size();
            }
        }
        starting_.store(false, std::memory_order_relaxed);
    }
    for (std::thread &worker : workers_)
        worker.join();
}

void TReadAhead::Hand(std::size_t slot)
{
    std::unique_lock lock(mutex_);
    if (stopping_)
        return;
    states_[slot] = TState::Handed;
    queue_[(queueHead_ + queued_) % queue_.size()] = slot;
    ++queued_;
    // A busy worker takes the slot up when it is done, without being woken; and one idle
    // worker is woken at a time, which wakes the next if more is handed meanwhile, so that
    // the pass doesn't wake them all in turn while they fight it for the lock.
    const bool wake = idleWorkers_ > 0 && !wakeSent_ && busyWorkers_ < workerLimit_;
    wakeSent_ = wakeSent_ || wake;
    lock.unlock();
    if (wake)
        toIdle_.notify_one();
}

bool TReadAhead::Settled(std::size_t slot) const
{
    return states_[slot] == TState::Ended || states_[slot] == TState::Paused;
}

bool TReadAhead::Take(std::size_t slot)
{
    std::unique_lock lock(mutex_);
    if (!Settled(slot)) {
        passWaits_ = true;
        toPass_.wait(lock, [&] { return Settled(slot); });
        passWaits_ = false;
    }
    if (states_[slot] != TState::Ended)
        return true;
    states_[slot] = TState::Idle;
    if (std::exception_ptr error = std::exchange(errors_[slot], nullptr)) {
        lock.unlock();
        std::rethrow_exception(std::move(error));
    }
    return false;
}

void TReadAhead::LimitWorkers(std::size_t workers)
{
    {
        const std::lock_guard lock(mutex_);
        workerLimit_ = std::max<std::size_t>(workers, 1);
    }
    {
        const std::lock_guard lock(startMutex_);
        if (workers <= wanted_ || wanted_ == most_ || !running_)
            return;
        wanted_ = std::min(workers, most_);
        starting_.store(true, std::memory_order_relaxed);
    }
    // The first of the rest is started here, and each starts the next, as at the start.
    StartNext();
}

bool TReadAhead::Withdraw(std::size_t slot)
{
    const std::lock_guard lock(mutex_);
    if (queued_ == 0 || queue_[queueHead_] != slot)
        return false;
    queueHead_ = (queueHead_ + 1) % queue_.size();
    --queued_;
    states_[slot] = TState::Idle;
    return true;
}

void TReadAhead::Stop()
{
    std::unique_lock lock(mutex_);
    stopping_ = true;
    for (; queued_ > 0; --queued_) {
        states_[queue_[queueHead_]] = TState::Idle;
        queueHead_ = (queueHead_ + 1) % queue_.size();
    }
    toPaused_.notify_all();
    passWaits_ = true;
    toPass_.wait(lock, [&] { return busyWorkers_ == 0; });
    passWaits_ = false;
}

bool TReadAhead::Pause(std::size_t slot, TClock::duration longest)
{
    std::unique_lock lock(mutex_);
    if (stopping_)
        return false;
    states_[slot] = TState::Paused;
    if (passWaits_)
        toPass_.notify_one();
    toPaused_.wait_for(lock, longest,
                       [&] { return stopping_ || states_[slot] == TState::Resumed; });
    const bool goOn = states_[slot] == TState::Resumed && !stopping_;
    states_[slot] = TState::Working;
    return goOn;
}

void TReadAhead::Resume(std::size_t slot)
{
    std::unique_lock lock(mutex_);
    if (states_[slot] != TState::Paused)
        return;
    states_[slot] = TState::Resumed;
    lock.unlock();
    toPaused_.notify_all();
}

void TReadAhead::Serve()
{
    StartNext();
    std::unique_lock lock(mutex_);
    for (;;) {
        if ((queued_ == 0 || busyWorkers_ >= workerLimit_) && !quit_) {
            ++idleWorkers_;
            while ((queued_ == 0 || busyWorkers_ >= workerLimit_) && !quit_) {
                // Idle workers wake only when told (under Wine a timed wait costs the server
                // that every open goes through). Whoever wakes, for whatever reason, lets the
                // next wake be sent: a wake is sent only with a worker waiting, so one is
                // never lost.
                toIdle_.wait(lock);
                wakeSent_ = false;
            }
            --idleWorkers_;
        }
        if (quit_)
            return;
        const std::size_t slot = queue_[queueHead_];
        queueHead_ = (queueHead_ + 1) % queue_.size();
        --queued_;
        states_[slot] = TState::Working;
        ++busyWorkers_;
        const bool wake =
            queued_ > 0 && idleWorkers_ > 0 && !wakeSent_ && busyWorkers_ < workerLimit_;
        wakeSent_ = wakeSent_ || wake;
        lock.unlock();
        if (wake)
            toIdle_.notify_one();

        std::exception_ptr error;
        try {
            work_.Run(slot);
        } catch (...) {
            // Carried to the pass's thread, which rethrows it when it takes the slot.
            error = std::current_exception();
        }

        lock.lock();
        errors_[slot] = std::move(error);
        states_[slot] = TState::Ended;
        --busyWorkers_;
        if (passWaits_)
            toPass_.notify_one();
    }
}
