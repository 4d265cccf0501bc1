#include "platform/MachineLoad.h"

#include <mutex>
#include <windows.h>

namespace {

unsigned long long Ticks(const FILETIME &time)
{
    return (static_cast<unsigned long long>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
}

} // namespace

bool MachineBusy()
{
    // The system's times are totals since it started; the share is taken over the time since
    // the call before, by whichever thread made it.
    static std::mutex lock;
    static unsigned long long lastIdle = 0, lastTotal = 0;
    FILETIME idle, kernel, user;
    if (!GetSystemTimes(&idle, &kernel, &user))
        return false;
    // Kernel time includes the idle time.
    const unsigned long long idleNow = Ticks(idle), totalNow = Ticks(kernel) + Ticks(user);
    const std::lock_guard guard(lock);
    const unsigned long long idleSpent = idleNow - lastIdle, totalSpent = totalNow - lastTotal;
    lastIdle = idleNow;
    lastTotal = totalNow;
    return totalSpent > 0 && 2 * idleSpent < totalSpent;
}
