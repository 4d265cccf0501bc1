#include "ReadAhead.h"

#include "ProcessForks.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

class TReadAhead::TCore {
public:
    TCore(TWork &work, std::size_t slots, std::size_t workers)
        : most(std::min(kMaxWorkers, slots))
        , work_(work)
        , states_(slots, TState::Idle)
        , errors_(slots)
        , queue_(slots)
        , workerLimit_(std::max<std::size_t>(workers, 1)) {}

    void Hand(std::size_t slot);
    bool Take(std::size_t slot);
    void SetLimit(std::size_t workers);
    bool Withdraw(std::size_t slot);
    void Stop();
    bool Pause(std::size_t slot, TClock::duration longest);
    void Resume(std::size_t slot);
    // The engine has ended: no slot is handed any more, and the workers leave.
    void Quit();
    // A worker's service: takes up handed slots until the engine ends.
    void Serve();

    // The workers the engine may have, wants and has been lent (counting one being started
    // for it), and whether a thread is being started for it; guarded by the pool's lock. The
    // workers wanted only ever grow.
    const std::size_t most;
    std::size_t wanted = 0;
    std::size_t lent = 0;
    bool starting = false;
    // Whether any worker was ever lent: set once, by the engine's constructor.
    bool running = false;

private:
    enum class TState { Idle, Handed, Working, Paused, Resumed, Ended };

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
    std::size_t workerLimit_;
    bool stopping_ = false;
    bool quit_ = false;
};

namespace {

using TCore = TReadAhead::TCore;

std::atomic<std::chrono::milliseconds::rep> gIdleLifetime{TReadAhead::kIdleLifetime.count()};

// The process's worker threads. An engine borrows them through Lend; a thread serves it until
// it ends, then waits in the pool to be lent again, and ends once it has waited its lifetime.
// Threads are started one by another, so that an engine doesn't wait for threads to be made.
//
// A child process that the system forks has none of its parent's threads, and may have been
// forked while one of them held the pool's lock: it leaves its parent's pool alone and starts
// a pool of its own.
class TPool {
public:
    static TPool &Get();

    // core wants workers (no fewer than it wanted already, and no more than its most): lends
    // it those it hasn't got, idle threads first, and starts a thread for the rest. Gives
    // whether core has any worker.
    bool Lend(const std::shared_ptr<TCore> &core, std::size_t workers);
    // core wants no more workers.
    void Forget(TCore &core);
    std::size_t Idle();
    void LifetimeChanged();

private:
    explicit TPool(TPool *parent)
        : parent_(parent) {}

    // A thread waiting in the pool; it lives on the thread's stack.
    struct TWaiting {
        std::condition_variable wake;
        std::shared_ptr<TCore> core; // set by the lender
    };

    static void InForkedChild();
    // Lends idle threads to core, under the lock; gives whether a thread is to be started for
    // it (counted lent already).
    bool LendIdle(const std::shared_ptr<TCore> &core);
    void StartFor(const std::shared_ptr<TCore> &core);
    void Run(std::shared_ptr<TCore> core);
    // Waits to be lent; null once the thread has waited its lifetime.
    std::shared_ptr<TCore> Wait();

    std::mutex mutex_;
    std::vector<TWaiting *> waiting_; // the most recently idle last
    // A forked child's pool keeps its parent's, whose threads are not the child's, within
    // reach.
    TPool *parent_;
};

std::atomic<TPool *> gPool{nullptr};

TPool &TPool::Get()
{
    static TPool *const first = [] {
        auto *pool = new TPool(nullptr);
        gPool.store(pool);
        WhenForked(&TPool::InForkedChild);
        return pool;
    }();
    static_cast<void>(first);
    return *gPool.load(std::memory_order_acquire);
}

void TPool::InForkedChild()
{
    // The child runs alone here, before fork returns in it.
    gPool.store(new TPool(gPool.load()));
}

bool TPool::LendIdle(const std::shared_ptr<TCore> &core)
{
    while (core->lent < core->wanted && !waiting_.empty()) {
        TWaiting *waiting = waiting_.back();
        waiting_.pop_back();
        waiting->core = core;
        // Told under the lock: once the lock is let go, a thread that wakes of itself may find
        // its engine, and its wait ends with it. Each is woken by the pass itself rather than
        // by the one before: on a busy machine each waits for a processor, and they wait at
        // once rather than in turn.
        waiting->wake.notify_one();
        ++core->lent;
    }
    if (core->lent >= core->wanted || core->starting)
        return false;
    core->starting = true;
    ++core->lent;
    return true;
}

bool TPool::Lend(const std::shared_ptr<TCore> &core, std::size_t workers)
{
    bool start = false;
    {
        const std::lock_guard lock(mutex_);
        core->wanted = std::max(core->wanted, std::min(workers, core->most));
        start = LendIdle(core);
    }
    if (start)
        StartFor(core);
    const std::lock_guard lock(mutex_);
    return core->lent > 0;
}

void TPool::StartFor(const std::shared_ptr<TCore> &core)
{
    try {
        std::thread([this, core] { Run(core); }).detach();
    } catch (const std::system_error &) {
        // The system gives no more threads: those lent do the work, and with none the pass
        // goes on without the engine.
        const std::lock_guard lock(mutex_);
        core->starting = false;
        --core->lent;
        core->wanted = core->lent;
    }
}

void TPool::Forget(TCore &core)
{
    const std::lock_guard lock(mutex_);
    core.wanted = core.lent;
}

std::size_t TPool::Idle()
{
    const std::lock_guard lock(mutex_);
    return waiting_.size();
}

void TPool::LifetimeChanged()
{
    const std::lock_guard lock(mutex_);
    for (TWaiting *waiting : waiting_)
        waiting->wake.notify_one();
}

void TPool::Run(std::shared_ptr<TCore> core)
{
    // A thread started for an engine first starts the next one it wants, if any.
    bool start = false;
    {
        const std::lock_guard lock(mutex_);
        core->starting = false;
        start = LendIdle(core);
    }
    if (start)
        StartFor(core);
    while (core) {
        core->Serve();
        core.reset();
        core = Wait();
    }
}

std::shared_ptr<TCore> TPool::Wait()
{
    std::unique_lock lock(mutex_);
    TWaiting self;
    waiting_.push_back(&self);
    const TReadAhead::TClock::time_point idleSince = TReadAhead::TClock::now();
    while (!self.core) {
        const std::chrono::milliseconds lifetime(gIdleLifetime.load(std::memory_order_relaxed));
        if (TReadAhead::TClock::now() - idleSince >= lifetime) {
            waiting_.erase(std::find(waiting_.begin(), waiting_.end(), &self));
            return nullptr;
        }
        self.wake.wait_until(lock, idleSince + lifetime);
    }
    return std::move(self.core);
}

} // namespace

void TCore::Hand(std::size_t slot)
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

bool TCore::Settled(std::size_t slot) const
{
    return states_[slot] == TState::Ended || states_[slot] == TState::Paused;
}

bool TCore::Take(std::size_t slot)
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

void TCore::SetLimit(std::size_t workers)
{
    const std::lock_guard lock(mutex_);
    workerLimit_ = std::max<std::size_t>(workers, 1);
}

bool TCore::Withdraw(std::size_t slot)
{
    const std::lock_guard lock(mutex_);
    if (queued_ == 0 || queue_[queueHead_] != slot)
        return false;
    queueHead_ = (queueHead_ + 1) % queue_.size();
    --queued_;
    states_[slot] = TState::Idle;
    return true;
}

void TCore::Stop()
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

void TCore::Quit()
{
    {
        const std::lock_guard lock(mutex_);
        quit_ = true;
    }
    toIdle_.notify_all();
}

bool TCore::Pause(std::size_t slot, TClock::duration longest)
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

void TCore::Resume(std::size_t slot)
{
    std::unique_lock lock(mutex_);
    if (states_[slot] != TState::Paused)
        return;
    states_[slot] = TState::Resumed;
    lock.unlock();
    toPaused_.notify_all();
}

void TCore::Serve()
{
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
        // Once the engine has stopped nothing is queued, so a worker leaves here without
        // touching the work, which may be gone with the engine.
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

TReadAhead::TReadAhead(TWork &work, std::size_t slots, std::size_t workers)
    : core_(std::make_shared<TCore>(work, slots, workers))
{
    core_->running = TPool::Get().Lend(core_, workers);
}

TReadAhead::~TReadAhead()
{
    core_->Stop();
    TPool::Get().Forget(*core_);
    core_->Quit();
}

bool TReadAhead::Running() const { return core_->running; }

void TReadAhead::Hand(std::size_t slot) { core_->Hand(slot); }

bool TReadAhead::Take(std::size_t slot) { return core_->Take(slot); }

void TReadAhead::LimitWorkers(std::size_t workers)
{
    core_->SetLimit(workers);
    if (core_->running)
        TPool::Get().Lend(core_, workers);
}

bool TReadAhead::Withdraw(std::size_t slot) { return core_->Withdraw(slot); }

void TReadAhead::Stop() { core_->Stop(); }

bool TReadAhead::Pause(std::size_t slot, TClock::duration longest)
{
    return core_->Pause(slot, longest);
}

void TReadAhead::Resume(std::size_t slot) { core_->Resume(slot); }

std::size_t TReadAhead::IdleThreads() { return TPool::Get().Idle(); }

void TReadAhead::SetIdleLifetime(std::chrono::milliseconds lifetime)
{
    gIdleLifetime.store(lifetime.count(), std::memory_order_relaxed);
    TPool::Get().LifetimeChanged();
}
