#include "platform/posix/SysCalls.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace sys {

namespace {

template <typename Call> auto RetryOnInterrupt(Call call) {
    for (;;) {
        auto result = call();
        if (result != -1 || errno != EINTR)
            return result;
    }
}

} // namespace

// The seam's state. Only the flag is touched when disarmed; the rest is guarded by the
// mutex, as the passes make their calls from several threads at once.
namespace fault {

namespace {

struct TRule {
    TCall call = TCall::Open;
    long first = 0;
    long last = 0;
    int error = 0;            // 0: a shortened transfer rather than a failure
    std::size_t maxCount = 0; // for a shortened transfer
};

// Enough for every combination a test needs (a lease refused on every call, then a lock
// failing once, then a short transfer followed by a failure).
constexpr std::size_t kMaxRules = 8;
constexpr std::size_t kMaxHooks = 4;

struct THook {
    TCall call = TCall::Open;
    long nth = 0;
    std::function<void()> run;
};

std::atomic<bool> armed{false};
std::mutex state;
std::array<long, kCallKinds> attempts{};
std::array<TRule, kMaxRules> rules{};
std::size_t ruleCount = 0;
std::array<THook, kMaxHooks> hooks{};
std::size_t hookCount = 0;
// Standing hooks, one per call at most; shared so that a call runs its own copy unlocked.
using TEachHook = std::shared_ptr<const std::function<void(long)>>;
std::array<TEachHook, kCallKinds> eachHooks{};

void DropHooks() {
    for (std::size_t i = 0; i < hookCount; ++i)
        hooks[i].run = nullptr; // lets go of what the hook captured
    hookCount = 0;
}

void AddRule(const TRule &rule) {
    // Tests are the only callers; a rule too many is a fault in the test, not a quiet no-op.
    if (ruleCount == kMaxRules)
        std::abort();
    rules[ruleCount++] = rule;
}

// A hook due before this attempt, taken out of its place, if any.
std::function<void()> DueHook(TCall call, long attempt) {
    for (std::size_t i = 0; i < hookCount; ++i) {
        THook &hook = hooks[i];
        if (hook.call == call && hook.nth == attempt && hook.run) {
            std::function<void()> run = std::move(hook.run);
            hook.run = nullptr;
            return run;
        }
    }
    return nullptr;
}

// Counts this attempt and gives the rule that applies to it, if any. Hooks run outside
// the lock, so that one that waits holds up only its own call, and may give rules and hooks.
std::optional<TRule> Intercept(TCall call) {
    std::unique_lock lock(state);
    const long attempt = ++attempts[static_cast<std::size_t>(call)];
    if (const TEachHook each = eachHooks[static_cast<std::size_t>(call)]) {
        lock.unlock();
        (*each)(attempt);
        lock.lock();
    }
    while (std::function<void()> run = DueHook(call, attempt)) {
        lock.unlock();
        run();
        run = nullptr;
        lock.lock();
    }
    // The rule given last wins, so a test can lay a single fault over a standing one.
    for (std::size_t i = ruleCount; i-- > 0;) {
        const TRule &rule = rules[i];
        if (rule.call == call && rule.first <= attempt && attempt <= rule.last)
            return rule;
    }
    return std::nullopt;
}

// The rule for this attempt, if any: cheap when disarmed.
inline std::optional<TRule> Check(TCall call) {
    if (!armed.load(std::memory_order_relaxed)) [[likely]]
        return std::nullopt;
    return Intercept(call);
}

int Refuse(const TRule &rule) {
    errno = rule.error;
    return -1;
}

std::size_t Shortened(const std::optional<TRule> &rule, std::size_t count) {
    return rule ? std::min(count, rule->maxCount) : count;
}

} // namespace

void Arm() {
    const std::lock_guard lock(state);
    attempts.fill(0);
    ruleCount = 0;
    DropHooks();
    eachHooks.fill(nullptr);
    armed.store(true, std::memory_order_relaxed);
}

void Disarm() {
    armed.store(false, std::memory_order_relaxed);
    // What the hooks captured is let go of outside the lock.
    std::array<THook, kMaxHooks> dropped;
    std::array<TEachHook, kCallKinds> droppedEach;
    {
        const std::lock_guard lock(state);
        ruleCount = 0;
        droppedEach.swap(eachHooks);
        for (std::size_t i = 0; i < hookCount; ++i)
            dropped[i] = std::move(hooks[i]);
        DropHooks();
    }
}

void Fail(TCall call, long first, long last, int error) {
    const std::lock_guard lock(state);
    AddRule(TRule{call, first, last, error, 0});
}

void ShortenNth(TCall call, long nth, std::size_t count) {
    const std::lock_guard lock(state);
    AddRule(TRule{call, nth, nth, 0, count});
}

void BeforeNth(TCall call, long nth, std::function<void()> hook) {
    const std::lock_guard lock(state);
    // A hook that has run leaves its place free, so that a hook may add the next one.
    std::size_t slot = 0;
    while (slot < hookCount && hooks[slot].run)
        ++slot;
    if (slot == kMaxHooks)
        std::abort();
    hooks[slot] = THook{call, nth, std::move(hook)};
    if (slot == hookCount)
        ++hookCount;
}

void BeforeEach(TCall call, std::function<void(long nth)> hook) {
    auto each = std::make_shared<const std::function<void(long)>>(std::move(hook));
    const std::lock_guard lock(state);
    eachHooks[static_cast<std::size_t>(call)] = std::move(each);
}

long Calls(TCall call) {
    const std::lock_guard lock(state);
    return attempts[static_cast<std::size_t>(call)];
}

} // namespace fault

using fault::TCall;

int Stat(const char *path, struct stat *status) {
    return RetryOnInterrupt([&] {
        if (const auto rule = fault::Check(TCall::Stat))
            return fault::Refuse(*rule);
        return ::stat(path, status);
    });
}

int Open(const char *path, int flags) {
    return RetryOnInterrupt([&] {
        if (const auto rule = fault::Check(TCall::Open))
            return fault::Refuse(*rule);
        return ::open(path, flags);
    });
}

int StatAt(int directory, const char *path, struct stat *status) {
    return RetryOnInterrupt([&] {
        if (const auto rule = fault::Check(TCall::Stat))
            return fault::Refuse(*rule);
        return ::fstatat(directory, path, status, 0);
    });
}

int OpenAt(int directory, const char *path, int flags) {
    return RetryOnInterrupt([&] {
        if (const auto rule = fault::Check(TCall::Open))
            return fault::Refuse(*rule);
        return ::openat(directory, path, flags);
    });
}

int Fstat(int fd, struct stat *status) {
    if (const auto rule = fault::Check(TCall::Fstat))
        return fault::Refuse(*rule);
    return ::fstat(fd, status);
}

int SetLease(int fd, int leaseType) {
    return RetryOnInterrupt([&] {
        if (const auto rule = fault::Check(TCall::SetLease))
            return fault::Refuse(*rule);
        return ::fcntl(fd, F_SETLEASE, leaseType);
    });
}

int Flock(int fd, int operation) {
    return RetryOnInterrupt([&] {
        if (const auto rule = fault::Check(TCall::Flock))
            return fault::Refuse(*rule);
        return ::flock(fd, operation);
    });
}

ssize_t Pread(int fd, void *buffer, std::size_t count, off_t offset) {
    return RetryOnInterrupt([&]() -> ssize_t {
        const auto rule = fault::Check(TCall::Pread);
        if (rule && rule->error != 0)
            return fault::Refuse(*rule);
        return ::pread(fd, buffer, fault::Shortened(rule, count), offset);
    });
}

ssize_t Pwrite(int fd, const void *buffer, std::size_t count, off_t offset) {
    return RetryOnInterrupt([&]() -> ssize_t {
        const auto rule = fault::Check(TCall::Pwrite);
        if (rule && rule->error != 0)
            return fault::Refuse(*rule);
        return ::pwrite(fd, buffer, fault::Shortened(rule, count), offset);
    });
}

int Ftruncate(int fd, off_t length) {
    return RetryOnInterrupt([&] {
        if (const auto rule = fault::Check(TCall::Ftruncate))
            return fault::Refuse(*rule);
        return ::ftruncate(fd, length);
    });
}

int Advise(int fd, off_t offset, off_t length, int advice) {
    if (const auto rule = fault::Check(TCall::Advise))
        return rule->error;
    return ::posix_fadvise(fd, offset, length, advice);
}

// close() is not retried: on Linux the descriptor is gone even when it reports EINTR.
int Close(int fd) {
    const auto rule = fault::Check(TCall::Close);
    const int result = ::close(fd);
    if (rule && result == 0)
        return fault::Refuse(*rule);
    return result;
}

} // namespace sys
