#include "Measure.h"

#include <algorithm>
#include <sstream>

double Median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    const auto middle = values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2);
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

TPairResult MeasurePair(const TTimedPath &ours, const TTimedPath &baseline, int repetitions)
{
    TimeOnce(ours.prepare, ours.run);
    TimeOnce(baseline.prepare, baseline.run);

    std::vector<double> oursTimes, baselineTimes, ratios;
    for (int i = 0; i < repetitions; ++i) {
        double o = 0, b = 0;
        if (i % 2 == 0) {
            o = TimeOnce(ours.prepare, ours.run);
            b = TimeOnce(baseline.prepare, baseline.run);
        } else {
            b = TimeOnce(baseline.prepare, baseline.run);
            o = TimeOnce(ours.prepare, ours.run);
        }
        oursTimes.push_back(o);
        baselineTimes.push_back(b);
        ratios.push_back(o / b);
    }
    return {Median(oursTimes), Median(baselineTimes), Median(ratios)};
}

std::vector<std::size_t> ParseSizes(const std::string &list)
{
    std::vector<std::size_t> sizes;
    std::istringstream items(list);
    std::string item;
    while (std::getline(items, item, ','))
        sizes.push_back(std::stoul(item));
    return sizes;
}
