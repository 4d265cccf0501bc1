/*
 * Times callables and condenses the times into medians. MeasureRounds runs each path once untimed
 * by the results, then once a round through TimePath, and compares times within a round before
 * taking medians; MeasurePair is the same with two paths. The first path is the one that all the
 * ratios are formed from, so the order of the list matters.
 */
#include "Measure.h"

#include <algorithm>
#include <sstream>

double Median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    const auto middle = values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2);
    // After this the values before middle are no greater than it, so their maximum is the lower of
    // the two central values. For 4, 1, 3, 2 upper is 3, lower is 2 and the median 2.5.
    std::nth_element(values.begin(), middle, values.end());
    if (values.size() % 2 == 1)
        return *middle;
    const double upper = *middle;
    const double lower = *std::max_element(values.begin(), middle);
    return (lower + upper) / 2;
}

double TimeOnce(const std::function<void()> &prepare, const std::function<void()> &run)
{
    if (prepare)
        prepare();
    const auto start = std::chrono::steady_clock::now();
    run();
    const auto stop = std::chrono::steady_clock::now();
    return std::chrono::duration<double>(stop - start).count();
}

namespace {

double TimePath(const TTimedPath &path)
{
    if (!path.timed)
        return TimeOnce(path.prepare, path.run);
    if (path.prepare)
        path.prepare();
    return path.timed();
}

} // namespace

TRoundResult MeasureRounds(const std::vector<TTimedPath> &paths, int repetitions)
{
    const std::size_t count = paths.size();
    // The warm-up times are thrown away here, but a path's own side effects, such as values it
    // collects, remain.
    for (const TTimedPath &path : paths)
        TimePath(path);
    std::vector<std::vector<double>> times(count), ratios(count);
    std::vector<double> round(count);
    for (int i = 0; i < repetitions; ++i) {
        for (std::size_t k = 0; k < count; ++k) {
            // With two paths this swaps their order every round.
            const std::size_t p = (static_cast<std::size_t>(i) + k) % count;
            round[p] = TimePath(paths[p]);
        }
        for (std::size_t p = 0; p < count; ++p) {
            times[p].push_back(round[p]);
            // Formed only when the round is complete, as the first path may run last in it. The
            // first path's own ratio is 1.
            ratios[p].push_back(round[0] / round[p]);
        }
    }
    TRoundResult result;
    for (std::size_t p = 0; p < count; ++p) {
        result.seconds.push_back(Median(times[p]));
        result.pairedRatios.push_back(Median(ratios[p]));
    }
    return result;
}

TPairResult MeasurePair(const TTimedPath &ours, const TTimedPath &baseline, int repetitions)
{
    const TRoundResult round = MeasureRounds({ours, baseline}, repetitions);
    return {round.seconds[0], round.seconds[1], round.pairedRatios[1]};
}

std::vector<std::size_t> ParseSizes(const std::string &list)
{
    std::vector<std::size_t> sizes;
    std::istringstream items(list);
    std::string item;
    // std::stoul raises on an item that doesn't begin with a number, so a bad list ends in an
    // exception.
    while (std::getline(items, item, ','))
        sizes.push_back(std::stoul(item));
    return sizes;
}
