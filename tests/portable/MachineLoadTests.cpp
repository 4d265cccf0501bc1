// The system's measure of a busy machine, as the passes ask it before a trial of files in
// flight: with a spinning thread on every processor it must say busy. (That a quiet machine
// reads quiet can't be asserted on a shared one.)

#include "platform/MachineLoad.h"

#include <doctest/doctest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

TEST_CASE("a thread spinning on every processor makes the machine busy")
{
    const unsigned processors = std::max(1U, std::thread::hardware_concurrency());
    // Where the measure is a share of time since the call before, this one starts it.
    (void)MachineBusy();
    std::atomic<bool> stop{false};
    std::vector<std::thread> spinning;
    for (unsigned i = 0; i < processors; ++i)
        spinning.emplace_back([&stop] {
            while (!stop.load(std::memory_order_relaxed)) {
            }
        });
    // Long enough for the system's counters, which may go by ticks of 10 ms or more.
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
    bool busy = false;
    while (!busy && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        busy = MachineBusy();
    }
    stop = true;
    for (std::thread &thread : spinning)
        thread.join();
    CHECK(busy);
}
