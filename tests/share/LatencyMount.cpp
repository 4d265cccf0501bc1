/*
 * Turns the directory in MAPRSC_LATENCY_MOUNT into paths on both sides of the mount, and reads or
 * resets the mount's counts through one stats file under mnt/. Nothing is cached, so the variable
 * and the counts are read afresh at each call.
 */
#include "LatencyMount.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace {

// The fixture's directory: the mount at mnt/, what it mirrors at backing/, and, where it
// could not mount, the reason in the file "skipped".
std::string FixtureDirectory()
{
    const char *dir = std::getenv("MAPRSC_LATENCY_MOUNT");
    if (!dir || !*dir)
        throw std::runtime_error("MAPRSC_LATENCY_MOUNT names no fixture directory");
    return dir;
}

std::string StatsPath() { return Mounted(".latencyfs-stats"); }

} // namespace

std::string Mounted(const std::string &relative) { return FixtureDirectory() + "/mnt/" + relative; }

std::string Backing(const std::string &relative)
{
    return FixtureDirectory() + "/backing/" + relative;
}

bool SkipWithoutLatencyMount()
{
    std::ifstream skipped(FixtureDirectory() + "/skipped");
    if (!skipped)
        return false;
    std::stringstream reason;
    reason << skipped.rdbuf();
    std::printf("skipped, no latency mount: %s", reason.str().c_str());
    return true;
}

TMountStats ReadMountStats()
{
    std::ifstream file(StatsPath());
    if (!file)
        throw std::runtime_error("cannot read " + StatsPath());
    TMountStats stats;
    std::string name;
    long long value = 0;
    // Takes pairs of a name and a number and stops, without an error, at the first that doesn't
    // parse; an empty file gives an empty map.
    while (file >> name >> value)
        stats[name] = value;
    return stats;
}

void ResetMountStats()
{
    // Opening with trunc is the whole request: nothing is written.
    std::ofstream file(StatsPath(), std::ios::trunc);
    if (!file)
        throw std::runtime_error("cannot reset " + StatsPath());
}
