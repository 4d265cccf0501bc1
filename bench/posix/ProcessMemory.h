#pragma once

// This process's memory as the kernel counts it (Linux /proc/self/status).

#include <cstddef>

// Resident bytes now (VmRSS).
std::size_t ResidentBytes();

// The most resident bytes since start, or since the last ResetPeakResident (VmHWM).
std::size_t PeakResidentBytes();

// Lowers the peak to what is resident now (writes "5" to /proc/self/clear_refs). False when
// the kernel doesn't offer it.
bool ResetPeakResident();
