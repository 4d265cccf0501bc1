#pragma once

// Timing on a shared, noisy machine: ours and the baseline run in alternating pairs (the
// order swapped every pair, so a drift in load favours neither), and medians are reported.

#include <chrono>
#include <cstddef>
#include <functional>
#include <string>
#include <vector>

double Median(std::vector<double> values);

// Seconds that run takes; prepare runs first, untimed.
double TimeOnce(const std::function<void()> &prepare, const std::function<void()> &run);

struct TTimedPath {
    std::function<void()> prepare; // untimed, before every run
    std::function<void()> run;
    // In place of run, for work that times itself (in another process): gives its seconds.
    std::function<double()> timed = nullptr;
};

struct TPairResult {
    double oursSeconds = 0;     // median
    double baselineSeconds = 0; // median
    double pairedRatio = 0;     // median of ours / baseline within each pair
};

// One untimed warm-up of each, then repetitions pairs.
TPairResult MeasurePair(const TTimedPath &ours, const TTimedPath &baseline, int repetitions);

// Several paths in rounds, each path once a round, the order turned by one every round.
// Gives each path's median and, for each, the median of the first path's time over its own
// within a round.
struct TRoundResult {
    std::vector<double> seconds;
    std::vector<double> pairedRatios;
};
TRoundResult MeasureRounds(const std::vector<TTimedPath> &paths, int repetitions);

// The sizes of a command line's list, "1000,10000,100000".
std::vector<std::size_t> ParseSizes(const std::string &list);
