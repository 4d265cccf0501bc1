#pragma once

// The memory that a shown directory costs, and how smoothly it scrolls, measured in a child
// process of its own so that nothing that earlier measurements allocated and freed hides it.
// Only where the system lets a process lower its peak and read it again (Linux /proc).

#include <cstddef>
#include <optional>
#include <string>

struct TMemoryRow {
    std::size_t n = 0;
    double bytesBeyondOwn = 0; // per entry
    double ownBytes = 0;       // per entry
    std::size_t peakGrowth = 0;
    std::size_t pages = 0;
    double pageMedianSeconds = 0; // no row bold
    double pageMaxSeconds = 0;
    double somePageMedianSeconds = 0; // about one row in 52 bold
    double somePageMaxSeconds = 0;
    double allPageMedianSeconds = 0; // every row bold
    double allPageMaxSeconds = 0;
};

// Primes the window with primer, enters empty, lowers the peak, then enters directory (n
// files) and scrolls all through it. Nothing where this system offers no such measure.
std::optional<TMemoryRow> MeasureMemory(const std::string &directory, std::size_t n,
                                        const std::string &primer, const std::string &empty);

// When argv asks this process to be MeasureMemory's child, measures and gives the exit
// status; else nothing.
std::optional<int> RunMemoryChild(int argc, char **argv);
