#include "platform/MachineLoad.h"

#include <mutex>
#include <windows.h>

namespace {

unsigned long long Ticks(const FILETIME &time)
{
    return (static_cast<unsigned long long>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
}

// The system's times are totals since it started: the share is taken over the time since the
// call before, by whichever thread made it, or, for the first call, since the program
// started, so that the first doesn't tell how busy the machine has been since it booted.
struct TSystemTimes {
    std::mutex lock;
    unsigned long long idle = 0;
    unsigned long long total = 0;

    TSystemTimes() { Read(idle, total); }

    static bool Read(unsigned long long &idleNow, unsigned long long &totalNow)
    {
        FILETIME idleTime, kernel, user;
        if (!GetSystemTimes(&idleTime, &kernel, &user))
            return false;
        // Kernel time includes the idle time.
        idleNow = Ticks(idleTime);
        totalNow = Ticks(kernel) + Ticks(user);
        return true;
    }
};

TSystemTimes gLast;

} // namespace

bool MachineBusy()
{
    unsigned long long idleNow = 0, totalNow = 0;
    if (!TSystemTimes::Read(idleNow, totalNow))
        return false;
    const std::lock_guard guard(gLast.lock);
    const unsigned long long idleSpent = idleNow - gLast.idle, totalSpent = totalNow - gLast.total;
    gLast.idle = idleNow;
    gLast.total = totalNow;
    return totalSpent > 0 && 2 * idleSpent < totalSpent;
}
