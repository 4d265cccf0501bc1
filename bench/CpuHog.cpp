/*
 * Loads the machine with threads that multiply and add until the destructor sets stop_ and joins
 * them. They reach stop_ through this, so the object must stay where it was built.
 */
#include "CpuHog.h"

namespace {

volatile unsigned long gSpun; // keeps the spinning from being optimised away

} // namespace

TCpuHog::TCpuHog()
{
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    for (unsigned i = 0; i < cores; ++i)
        threads_.emplace_back([this] {
            unsigned long spun = 0;
            // The flag is read once per 4096 steps, which keeps the thread computing rather than
            // loading stop_.
            while (!stop_.load(std::memory_order_relaxed))
                for (int k = 0; k < 4096; ++k)
                    spun = spun * 2862933555777941757ul + 3037000493ul;
            gSpun = spun;
        });
}

TCpuHog::~TCpuHog()
{
    stop_.store(true);
    for (std::thread &thread : threads_)
        thread.join();
}
