#include "ReadAhead.h"

#include <algorithm>
#include <system_error>
#include <utility>

TReadAhead::TReadAhead(TWork &work, std::size_t slots, std::size_t workers)
    : work_(work)
    , states_(slots, TState::Idle)
    , errors_(slots)
    , queue_(slots)
{
    const std::size_t wanted = std::min(workers, slots);
    workers_.reserve(wanted);
    try {
        while (workers_.size() < wanted)
            workers_.emplace_back([this] { Serve(); });
    } catch (const std::system_error &) {
        // The system gives no more threads: those started do the work, and with none the
        // pass goes on without the engine.
    }
}

TReadAhead::~TReadAhead()
{
    Stop();
    {
        const std::lock_guard lock(mutex_);
        quit_ = true;
    }
    toIdle_.notify_all();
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
    // A busy worker takes the slot up when it is done, without being woken.
    const bool wake = idleWorkers_ > 0;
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
    std::unique_lock lock(mutex_);
    for (;;) {
        if (queued_ == 0 && !quit_) {
            ++idleWorkers_;
            toIdle_.wait(lock, [&] { return quit_ || queued_ > 0; });
            --idleWorkers_;
        }
        if (quit_)
            return;
        const std::size_t slot = queue_[queueHead_];
        queueHead_ = (queueHead_ + 1) % queue_.size();
        --queued_;
        states_[slot] = TState::Working;
        ++busyWorkers_;
        lock.unlock();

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
