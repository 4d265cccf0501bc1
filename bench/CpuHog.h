#pragma once

// A busy machine of the benchmark's own: as many threads as the machine has cores, each
// spinning at the normal priority, from construction to destruction.

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

class TCpuHog {
public:
    TCpuHog();
    ~TCpuHog();
    TCpuHog(const TCpuHog &) = delete;
    TCpuHog &operator=(const TCpuHog &) = delete;

    std::size_t Threads() const { return threads_.size(); }

private:
    std::atomic<bool> stop_{false};
    std::vector<std::thread> threads_;
};
