/*
 * Keeps one process-wide overlap setting, atomic so threads can share it.
 */
#include "Passes.h"

#include <atomic>

namespace {

std::atomic<TFileOverlap> gFileOverlap{TFileOverlap::WhenSlow};

} // namespace

// A decoration pass already running keeps the setting it read at its start.
void SetFileOverlap(TFileOverlap overlap) { gFileOverlap.store(overlap); }
TFileOverlap FileOverlap() { return gFileOverlap.load(); }
