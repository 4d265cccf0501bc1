/*
 * Measures the memory that a listing of n files takes, and the time of its pages, in a fresh
 * process so that earlier work does not count. MeasureMemory runs this same executable with
 * --memory; RunMemoryChild recognises those arguments there and hands over to MemoryChild, which
 * prints one line of numbers for the parent to parse. RunMemoryChild therefore has to be called
 * before the program does other work.
 */
#include "MemoryUse.h"

#include "Measure.h"
#include "OldNames.h"
#include "OurPaths.h"
#include "ProcessMemory.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <limits.h>
#include <sstream>
#include <stdexcept>
#include <unistd.h>
#include <vector>

namespace {

std::string SelfPath()
{
    char buffer[PATH_MAX];
    const ssize_t length = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    // readlink adds no terminating zero, so the length bounds the string.
    return length > 0 ? std::string(buffer, static_cast<std::size_t>(length)) : "maprsc_bench";
}

void Check(bool condition, const std::string &what)
{
    if (!condition)
        throw std::runtime_error("benchmark check failed: " + what);
}

int MemoryChild(int argc, char **argv)
{
    const std::string directory = argv[2];
    const std::size_t n = std::stoul(argv[3]);
    const std::string primer = argv[4];
    const std::string empty = argv[5];
    if (chdir(empty.c_str()) != 0)
        return 2;

    TOurPaths ours(argc, argv);
    ours.TypeOldName(std::string(kMatchesNone)); // the list as before bold rows: none bold
    // A first pass over another directory gets one-time allocations done before the starting size
    // is taken, so they do not count as growth of the measured list.
    ours.ChangeDirectory(primer);
    ours.ScrollThrough();
    ours.ChangeDirectory(empty);

    const bool reset = ResetPeakResident();
    const std::size_t before = ResidentBytes();
    ours.ChangeDirectory(directory);
    const std::vector<double> pages = ours.ScrollThrough();
    // Read before any name is typed, so the peak covers only the load and the first scroll.
    const std::size_t peak = PeakResidentBytes();
    ours.TypeOldName(std::string(kTypedNames[0]));
    const std::vector<double> somePages = ours.ScrollThrough();
    ours.TypeOldName("");
    const std::vector<double> allPages = ours.ScrollThrough();

    const TFileItems &items = ours.Items();
    if (items.Count() != n)
        return 3;
    std::size_t own = 0;
    for (std::size_t i = 0; i < items.Count(); ++i)
        own += items.FileName(i).size() + items.RscName(i).size();

    const auto longest = [](const std::vector<double> &times) {
        return times.empty() ? 0.0 : *std::max_element(times.begin(), times.end());
    };
    // Doubles let the result go below zero without wrapping. With a growth of 1000000 bytes,
    // 300000 bytes of names and n of 1000, the line shows 700.0 beyond the names and 300.0 for
    // them.
    const double growth = static_cast<double>(peak) - static_cast<double>(before);
    std::printf("%d %.1f %.1f %zu %zu %.9f %.9f %.9f %.9f %.9f %.9f\n", reset ? 1 : 0,
                (growth - static_cast<double>(own)) / static_cast<double>(n),
                static_cast<double>(own) / static_cast<double>(n), peak - before, pages.size(),
                Median(pages), longest(pages), Median(somePages), longest(somePages),
                Median(allPages), longest(allPages));
    return 0;
}

} // namespace

std::optional<TMemoryRow> MeasureMemory(const std::string &directory, std::size_t n,
                                        const std::string &primer, const std::string &empty)
{
    std::string command = "'";
    command += SelfPath();
    command += "' --memory '" + directory + "' " + std::to_string(n);
    command += " '" + primer + "' '" + empty + "'";
    FILE *child = popen(command.c_str(), "r");
    Check(child != nullptr, "cannot start the memory measurement");
    char line[512] = {};
    const bool gotLine = std::fgets(line, sizeof line, child) != nullptr;
    const int status = pclose(child);
    Check(gotLine && status == 0, "the memory measurement failed for " + std::to_string(n));

    TMemoryRow row;
    row.n = n;
    int reset = 0;
    std::istringstream fields(line);
    // The order must match the printf in MemoryChild field for field.
    fields >> reset >> row.bytesBeyondOwn >> row.ownBytes >> row.peakGrowth >> row.pages >>
        row.pageMedianSeconds >> row.pageMaxSeconds >> row.somePageMedianSeconds >>
        row.somePageMaxSeconds >> row.allPageMedianSeconds >> row.allPageMaxSeconds;
    // Without a reset the peak could still include the primer pass, so the row is refused.
    Check(reset == 1, "the kernel does not let the peak be reset (/proc/self/clear_refs)");
    return row;
}

std::optional<int> RunMemoryChild(int argc, char **argv)
{
    // The count of six takes in the program name, the flag, the directory, n, the primer and the
    // empty directory; other arguments give nullopt.
    if (argc == 6 && std::strcmp(argv[1], "--memory") == 0)
        return MemoryChild(argc, argv);
    return std::nullopt;
}
