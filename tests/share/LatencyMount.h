#pragma once

// The latency mount that the latency_mount test fixture sets up: a directory mirrored through
// a file system that delays every open, read and write and counts the requests it serves. A
// test that uses it is registered with maprsc_use_latency_mount (tests/share/CMakeLists.txt)
// and starts from main with SkipWithoutLatencyMount.

#include <map>
#include <string>

// The path of relative under the mount, and of the same file in the directory that the mount
// mirrors (where files can be made and checked without any delay).
std::string Mounted(const std::string &relative);
std::string Backing(const std::string &relative);

// True, after printing why, when the fixture could not mount on this machine (no FUSE device,
// mounting refused): the test should then return 77, which ctest counts as skipped. Raises
// when the test was not given the fixture at all.
bool SkipWithoutLatencyMount();

// The mount's counts of delayed requests since the last reset: "in_flight", "max_in_flight"
// (the most served at once), "opens", "creates", "reads", "writes", and "latency_us".
using TMountStats = std::map<std::string, long long>;
TMountStats ReadMountStats();
// Resets every count but in_flight.
void ResetMountStats();
