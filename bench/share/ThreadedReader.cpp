// maprsc_threaded_reader: what plain threads get over a slow mount. For each size it makes
// that many map files under PARENT and reads their fields with the decoration floor's own
// calls per file (open, fstat, lease or lock, pread 127 bytes at 288, release, close), once
// from one thread and once from many threads at a time, in alternating pairs, and prints the
// medians. On a latency mount it also prints the most requests that were in flight at once.
//
//   maprsc_threaded_reader PARENT [--sizes 2000,20000] [--threads 32] [--repetitions 3]

#include "Baselines.h"
#include "MapFileGenerator.h"
#include "Measure.h"
#include "ThreadedFloor.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

constexpr std::string_view kMask = "*.map;*.sit";

struct TOptions {
    std::string parent;
    std::vector<std::size_t> sizes = {2000, 20000};
    std::size_t threads = 32;
    int repetitions = 3;
};

volatile std::size_t gSink;

// The most requests in flight at once on a latency mount since the last reset, or -1 where
// parent is on no such mount.
class TMountStats {
public:
    explicit TMountStats(const std::string &parent)
    {
        // The mount's root holds the figures; parent is the root or a directory in it.
        std::string dir = parent;
        for (int depth = 0; depth < 8 && !dir.empty(); ++depth) {
            if (std::ifstream(dir + "/.latencyfs-stats")) {
                path_ = dir + "/.latencyfs-stats";
                return;
            }
            const std::size_t slash = dir.find_last_of('/');
            dir = slash == std::string::npos || slash == 0 ? "" : dir.substr(0, slash);
        }
    }
    bool Present() const { return !path_.empty(); }
    void Reset() const
    {
        if (Present())
            std::ofstream(path_, std::ios::trunc);
    }
    long long MaxInFlight() const
    {
        std::ifstream file(path_);
        std::string name;
        long long value = 0;
        while (file >> name >> value)
            if (name == "max_in_flight")
                return value;
        return -1;
    }

private:
    std::string path_;
};

TOptions Parse(int argc, char **argv)
{
    TOptions options;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool hasValue = i + 1 < argc;
        if (arg == "--sizes" && hasValue) {
            options.sizes = ParseSizes(argv[++i]);
        } else if (arg == "--threads" && hasValue) {
            options.threads = std::max(1UL, std::stoul(argv[++i]));
        } else if (arg == "--repetitions" && hasValue) {
            options.repetitions = std::max(1, std::stoi(argv[++i]));
        } else if (options.parent.empty() && !arg.empty() && arg[0] != '-') {
            options.parent = arg;
        } else {
            std::printf("usage: maprsc_threaded_reader PARENT [--sizes 2000,20000] "
                        "[--threads 32] [--repetitions 3]\n");
            std::exit(arg == "--help" ? 0 : 1);
        }
    }
    if (options.parent.empty())
        throw std::runtime_error("no directory to make the files under");
    return options;
}

int Run(int argc, char **argv)
{
    const TOptions options = Parse(argc, argv);
    const std::string scratch = MakeScratchDirectory(options.parent);
    struct TCleanup {
        const std::string &path;
        ~TCleanup() { RemoveTree(path); }
    } cleanup{scratch};
    const TMountStats stats(scratch);

    std::printf("plain reader: per file open, fstat, lease or lock, pread 127 bytes at 288, "
                "release, close; %d pairs, medians\n",
                options.repetitions);
    std::printf("%-11s %8s %8s %15s %15s %9s %16s\n", "threaded", "N", "threads",
                "seq us/file", "thr us/file", "speed-up", "in flight thr/seq");
    for (std::size_t n : options.sizes) {
        const std::string directory =
            JoinDirectory(scratch, std::string("n").append(std::to_string(n)));
        MakeDirectory(directory);
        CreateMapFiles(directory, n, static_cast<unsigned>(n));
        const std::vector<std::string> names = BaselineList(directory, kMask);
        if (names.size() != n)
            throw std::runtime_error("the directory holds " + std::to_string(names.size()) +
                                     " files, not " + std::to_string(n));
        const auto slices = DealNames(names, options.threads);

        // The most in flight, from one run of each on its own.
        stats.Reset();
        gSink = BaselineRead(directory, names);
        const long long sequentialMax = stats.MaxInFlight();
        stats.Reset();
        gSink = ReadThreaded(directory, slices);
        const long long threadedMax = stats.MaxInFlight();

        const TPairResult result =
            MeasurePair({nullptr, [&] { gSink = ReadThreaded(directory, slices); }},
                        {nullptr, [&] { gSink = BaselineRead(directory, names); }},
                        options.repetitions);
        const double files = static_cast<double>(n);
        std::string inFlight = "-";
        if (stats.Present())
            inFlight = std::to_string(threadedMax) + " / " + std::to_string(sequentialMax);
        std::printf("%-11s %8zu %8zu %15.1f %15.1f %8.2fx %16s\n", "", n, slices.size(),
                    result.baselineSeconds / files * 1e6, result.oursSeconds / files * 1e6,
                    result.baselineSeconds / result.oursSeconds, inFlight.c_str());
        std::fflush(stdout);
        RemoveTree(directory);
    }
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    try {
        return Run(argc, argv);
    } catch (const std::exception &error) {
        std::fprintf(stderr, "maprsc_threaded_reader: %s\n", error.what());
        return 2;
    }
}
