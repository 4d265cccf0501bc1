// Measures our refill, decoration and rename against their system-call floors for
// directories of 1,000 to 100,000 map files, and the memory that 100,000 shown entries cost.
// Run through bench/run; --help lists the options.

#include "Baselines.h"
#include "MapFileGenerator.h"
#include "Measure.h"
#include "OurPaths.h"
#include "ProcessMemory.h"
#include "maplist/RenameMatch.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <iterator>
#include <limits.h>
#include <sched.h>
#include <sstream>
#include <string>
#include <sys/statfs.h>
#include <sys/utsname.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

constexpr std::string_view kMask = "*.map;*.sit";
constexpr std::size_t kTargetN = 100000;
constexpr double kRefillTarget = 1.5;
constexpr double kDecorationTarget = 1.25;
constexpr double kRenameTarget = 1.25;
constexpr double kBytesPerEntryTarget = 200;
constexpr double kChangeTargetSeconds = 1.0 / 60; // a change of the old name within a frame
constexpr int kChanges = 41;                       // changes of the old name timed per size
// Old names that match some of the generated Rsc names (about one in 52) and take turns, so
// that every change changes which rows are bold.
constexpr std::string_view kTypedNames[] = {"RscA", "Rscb", "RscQ", "Rscz"};
// An old name that matches no generated Rsc name.
constexpr std::string_view kMatchesNone = "none such";

struct TOptions {
    std::vector<std::size_t> sizes = {1000, 10000, 100000};
    int repetitions = 11; // at the largest size; smaller sizes repeat more
    std::string parent;   // where the scratch directory goes
    bool keep = false;
};

struct TPathRow {
    std::size_t n = 0;
    TPairResult result;
};

struct TPreviewRow {
    std::size_t n = 0;
    double changeSeconds = 0; // median, the whole change in the window
    double countSeconds = 0;  // median, TMatchTally::Recount alone
    std::size_t matching = 0; // for the first of the typed names
};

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

volatile std::size_t gSink; // keeps the baselines' results alive

int RepetitionsFor(std::size_t n, const TOptions &options)
{
    // Small directories take well under a millisecond: more runs steady their median.
    const double scale = std::max(1.0, static_cast<double>(kTargetN) / static_cast<double>(n));
    return std::max(options.repetitions,
                    static_cast<int>(options.repetitions * std::min(4.0, std::sqrt(scale))));
}

std::string SelfPath()
{
    char buffer[PATH_MAX];
    const ssize_t length = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    return length > 0 ? std::string(buffer, static_cast<std::size_t>(length)) : "maprsc_bench";
}

std::string FileSystemName(const std::string &path)
{
    struct statfs info = {};
    if (statfs(path.c_str(), &info) != 0)
        return "unknown";
    switch (static_cast<unsigned long>(info.f_type)) {
    case 0xEF53:
        return "ext4";
    case 0x58465342:
        return "xfs";
    case 0x9123683E:
        return "btrfs";
    case 0x01021994:
        return "tmpfs";
    case 0x794c7630:
        return "overlayfs";
    case 0x65735546:
        return "fuse";
    default: {
        std::ostringstream hex;
        hex << "type 0x" << std::hex << info.f_type;
        return hex.str();
    }
    }
}

int AvailableCores()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    return sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set) : 0;
}

std::string StoredField(const std::string &name)
{
    std::string stored = name;
    stored += ".rsc";
    stored += '\0';
    return stored;
}

void Check(bool condition, const std::string &what)
{
    if (!condition)
        throw std::runtime_error("benchmark check failed: " + what);
}

// The list as we filled it must be exactly the baseline's, or the comparison means nothing.
void CheckSameList(const TFileItems &items, const std::vector<std::string> &names)
{
    Check(items.Count() == names.size(), "our list and the baseline's differ in length");
    for (std::size_t i = 0; i < names.size(); ++i)
        Check(items.FileName(i) == names[i], "our list and the baseline's differ at " +
                                                 std::to_string(i) + ": " + items.FileName(i) +
                                                 " / " + names[i]);
}

void CheckAllNamed(const TFileItems &items, std::string_view prefix)
{
    for (std::size_t i = 0; i < items.Count(); ++i)
        Check(items.IsDecorated(i) && items.RscName(i).rfind(prefix, 0) == 0,
              "entry " + std::to_string(i) + " not decorated as expected");
}

struct TSizeResults {
    TPathRow refill, decoration, rename;
    TPreviewRow preview;
};

// Typing the old name over the decorated list: the whole change as the window makes it (the
// queued change event, the count, the shown page redrawn), and the count alone, made afresh
// as the window makes it for each change.
TPreviewRow MeasurePreview(TOurPaths &ours, std::size_t n)
{
    TPreviewRow row;
    row.n = n;
    const TRenameMatch first{kTypedNames[0]};
    row.matching = CountMatches(ours.Items(), first).matching;
    Check(row.matching > 0 && row.matching < n, "the typed name matches some entries, not all");
    std::vector<double> changes, counts;
    TMatchTally tally;
    for (int i = 0; i < kChanges; ++i) {
        const std::size_t turn = static_cast<std::size_t>(i) % std::size(kTypedNames);
        const std::string name(kTypedNames[turn]);
        changes.push_back(TimeOnce(nullptr, [&] { ours.TypeOldName(name); }));
        const TRenameMatch match(name);
        counts.push_back(TimeOnce(nullptr, [&] {
            tally.Recount(ours.Items(), match);
            gSink = tally.Count().matching;
        }));
    }
    row.changeSeconds = Median(changes);
    row.countSeconds = Median(counts);
    return row;
}

TSizeResults MeasureSize(TOurPaths &ours, const std::string &directory, std::size_t n,
                         int repetitions)
{
    const std::vector<std::string> names = BaselineList(directory, kMask);
    Check(names.size() == n, "the directory holds " + std::to_string(names.size()) + " files");
    ours.Refill(directory);
    CheckSameList(ours.Items(), names);

    TSizeResults results;
    results.refill = {n, MeasurePair({nullptr, [&] { ours.Refill(directory); }},
                                     {nullptr, [&] { gSink = BaselineList(directory, kMask).size(); }},
                                     repetitions)};
    CheckSameList(ours.Items(), names);

    results.decoration =
        {n, MeasurePair({[&] { ours.Refill(directory); }, [&] { ours.Decorate(); }},
                        {nullptr, [&] { gSink = BaselineRead(directory, names); }}, repetitions)};
    CheckAllNamed(ours.Items(), kCommonRscPrefix);
    results.preview = MeasurePreview(ours, n);

    // Every file matches the old name; the new names take turns so that every run writes.
    const std::string oldName(kCommonRscPrefix);
    const std::string newNames[2] = {oldName + "RenamedA_xyzxyz", oldName + "RenamedB_xyzxyz"};
    const std::string stored[2] = {StoredField(newNames[0]), StoredField(newNames[1])};
    int oursTurn = 0, baselineTurn = 0;
    results.rename = {
        n, MeasurePair({nullptr, [&] { ours.Rename(oldName, newNames[oursTurn++ % 2]); }},
                       {nullptr, [&] { BaselineWrite(directory, names, stored[baselineTurn++ % 2]); }},
                       repetitions)};
    CheckAllNamed(ours.Items(), oldName + "Renamed");
    ours.Decorate();
    CheckAllNamed(ours.Items(), oldName + "Renamed");
    return results;
}

// In a process of its own, so that nothing that earlier measurements allocated and freed
// hides what the list costs: primes the window with a small directory, lowers the peak, then
// enters directory and scrolls all through it.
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
    ours.ChangeDirectory(primer);
    ours.ScrollThrough();
    ours.ChangeDirectory(empty);

    const bool reset = ResetPeakResident();
    const std::size_t before = ResidentBytes();
    ours.ChangeDirectory(directory);
    const std::vector<double> pages = ours.ScrollThrough();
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
    const double growth = static_cast<double>(peak) - static_cast<double>(before);
    std::printf("%d %.1f %.1f %zu %zu %.9f %.9f %.9f %.9f %.9f %.9f\n", reset ? 1 : 0,
                (growth - static_cast<double>(own)) / static_cast<double>(n),
                static_cast<double>(own) / static_cast<double>(n), peak - before, pages.size(),
                Median(pages), longest(pages), Median(somePages), longest(somePages),
                Median(allPages), longest(allPages));
    return 0;
}

TMemoryRow MeasureMemory(const std::string &directory, std::size_t n, const std::string &primer,
                         const std::string &empty)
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
    fields >> reset >> row.bytesBeyondOwn >> row.ownBytes >> row.peakGrowth >> row.pages >>
        row.pageMedianSeconds >> row.pageMaxSeconds >> row.somePageMedianSeconds >>
        row.somePageMaxSeconds >> row.allPageMedianSeconds >> row.allPageMaxSeconds;
    Check(reset == 1, "the kernel does not let the peak be reset (/proc/self/clear_refs)");
    return row;
}

void PrintPath(const char *name, const std::vector<TPathRow> &rows)
{
    std::printf("%-11s %8s %14s %14s %8s %8s\n", name, "N", "ours us/file", "base us/file",
                "ratio", "paired");
    for (const TPathRow &row : rows) {
        const double n = static_cast<double>(row.n);
        std::printf("%-11s %8zu %14.3f %14.3f %8.3f %8.3f\n", "", row.n,
                    row.result.oursSeconds / n * 1e6, row.result.baselineSeconds / n * 1e6,
                    row.result.oursSeconds / row.result.baselineSeconds, row.result.pairedRatio);
    }
}

double PerFile(const TPathRow &row, bool ours)
{
    return (ours ? row.result.oursSeconds : row.result.baselineSeconds) /
           static_cast<double>(row.n);
}

// Cost per file at the largest size over that at the smallest (1 is flat), and the cost of
// each further file between neighbouring sizes, which a fixed cost per pass doesn't touch
// and a quadratic step would make climb.
void PrintGrowth(const std::vector<std::vector<TPathRow>> &paths, const char *const names[])
{
    const std::vector<TPathRow> &sizes = paths.front();
    if (sizes.size() < 2)
        return;
    std::printf("\n%-11s %19s   us per further file, ours / baseline\n", "growth",
                "largest/smallest N");
    std::printf("%-11s %9s %9s", "", "ours", "baseline");
    for (std::size_t i = 1; i < sizes.size(); ++i) {
        const std::string range = std::to_string(sizes[i - 1].n) + "-" + std::to_string(sizes[i].n);
        std::printf(" %17s", range.c_str());
    }
    std::printf("\n");
    for (std::size_t p = 0; p < paths.size(); ++p) {
        const std::vector<TPathRow> &rows = paths[p];
        std::printf("%-11s %8.2fx %8.2fx", names[p],
                    PerFile(rows.back(), true) / PerFile(rows.front(), true),
                    PerFile(rows.back(), false) / PerFile(rows.front(), false));
        for (std::size_t i = 1; i < rows.size(); ++i) {
            const double files = static_cast<double>(rows[i].n - rows[i - 1].n);
            const double ours =
                (rows[i].result.oursSeconds - rows[i - 1].result.oursSeconds) / files;
            const double base =
                (rows[i].result.baselineSeconds - rows[i - 1].result.baselineSeconds) / files;
            std::printf("   %6.3f / %6.3f", ours * 1e6, base * 1e6);
        }
        std::printf("\n");
    }
}

bool PrintTarget(const char *name, double value, double target)
{
    const bool met = value <= target;
    std::printf("  %-28s %8.3f <= %-6g %s\n", name, value, target, met ? "met" : "MISSED");
    return met;
}

void Usage()
{
    std::printf("usage: maprsc_bench [--sizes 1000,10000,100000] [--repetitions 11] "
                "[--dir PARENT] [--keep]\n"
                "Makes the map files under PARENT (default $TMPDIR or /tmp), measures, and "
                "removes them unless --keep.\n");
}

TOptions ParseOptions(int argc, char **argv)
{
    TOptions options;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool hasValue = i + 1 < argc;
        if (arg == "--sizes" && hasValue) {
            options.sizes.clear();
            std::istringstream list(argv[++i]);
            std::string item;
            while (std::getline(list, item, ','))
                options.sizes.push_back(std::stoul(item));
            std::sort(options.sizes.begin(), options.sizes.end());
        } else if (arg == "--repetitions" && hasValue) {
            options.repetitions = std::max(1, std::stoi(argv[++i]));
        } else if (arg == "--dir" && hasValue) {
            options.parent = argv[++i];
        } else if (arg == "--keep") {
            options.keep = true;
        } else {
            Usage();
            std::exit(arg == "--help" ? 0 : 1);
        }
    }
    return options;
}

int Run(int argc, char **argv)
{
    const TOptions options = ParseOptions(argc, argv);
    if (!options.parent.empty())
        setenv("TMPDIR", options.parent.c_str(), 1);
    const std::string scratch = MakeScratchDirectory();
    struct TCleanup {
        const std::string &path;
        bool keep;
        ~TCleanup()
        {
            if (!keep)
                RemoveTree(path);
        }
    } cleanup{scratch, options.keep};

    const std::string empty = MakeDirectory(scratch, "empty");
    const std::string primer = MakeDirectory(scratch, "primer");
    CreateMapFiles(primer, 64, 7);
    std::vector<std::string> directories;
    for (std::size_t n : options.sizes) {
        directories.push_back(MakeDirectory(scratch, std::string("n").append(std::to_string(n))));
        CreateMapFiles(directories.back(), n, static_cast<unsigned>(n));
    }

    utsname system = {};
    uname(&system);
    std::printf("maprsc benchmark, ours: %s\n", TOurPaths::Subject());
    std::printf("machine: %u cores (%d available), Linux %s, %s at %s\n",
                std::thread::hardware_concurrency(), AvailableCores(), system.release,
                FileSystemName(scratch).c_str(), scratch.c_str());
    std::printf("files of %zu bytes, warm cache; medians; ours and baseline interleaved; "
                "ratio = median ours / median baseline, paired = median of per-run ratios\n\n",
                kMapFileSize);
    std::fflush(stdout);

    if (chdir(empty.c_str()) != 0)
        throw std::runtime_error("cannot enter " + empty);
    std::vector<TPathRow> refill, decoration, rename;
    std::vector<TPreviewRow> preview;
    {
        TOurPaths ours(argc, argv);
        for (std::size_t i = 0; i < options.sizes.size(); ++i) {
            const std::size_t n = options.sizes[i];
            const TSizeResults results =
                MeasureSize(ours, directories[i], n, RepetitionsFor(n, options));
            refill.push_back(results.refill);
            decoration.push_back(results.decoration);
            rename.push_back(results.rename);
            preview.push_back(results.preview);
            std::fprintf(stderr, "measured N = %zu (%d runs each)\n", n,
                         RepetitionsFor(n, options));
        }
        ours.Refill(empty);
    }
    PrintPath("refill", refill);
    PrintPath("decoration", decoration);
    PrintPath("rename", rename);

    std::printf("\n%-11s %8s %10s %16s %16s %10s\n", "preview", "N", "matching",
                "us per change", "count alone us", "ns/entry");
    for (const TPreviewRow &row : preview)
        std::printf("%-11s %8zu %10zu %16.1f %16.1f %10.2f\n", "", row.n, row.matching,
                    row.changeSeconds * 1e6, row.countSeconds * 1e6,
                    row.countSeconds / static_cast<double>(row.n) * 1e9);

    std::vector<TMemoryRow> memory;
    for (std::size_t i = 0; i < options.sizes.size(); ++i)
        memory.push_back(MeasureMemory(directories[i], options.sizes[i], primer, empty));
    std::printf("\n%-11s %8s %14s %14s %14s\n", "memory", "N", "beyond own B", "own B/entry",
                "peak growth");
    for (const TMemoryRow &row : memory)
        std::printf("%-11s %8zu %14.1f %14.1f %12.1f MiB\n", "", row.n, row.bytesBeyondOwn,
                    row.ownBytes, static_cast<double>(row.peakGrowth) / (1024.0 * 1024.0));
    if (!memory.empty() && memory.back().pages > 0) {
        std::printf("\n%-11s %8s %10s %20s %20s %20s\n", "scroll", "N", "pages",
                    "none bold med/max", "1 in 52 bold", "all bold");
        for (const TMemoryRow &row : memory)
            std::printf("%-11s %8zu %10zu %11.3f / %6.3f %11.3f / %6.3f %11.3f / %6.3f  ms/page\n",
                        "", row.n, row.pages, row.pageMedianSeconds * 1e3,
                        row.pageMaxSeconds * 1e3, row.somePageMedianSeconds * 1e3,
                        row.somePageMaxSeconds * 1e3, row.allPageMedianSeconds * 1e3,
                        row.allPageMaxSeconds * 1e3);
    }

    const char *const pathNames[] = {"refill", "decoration", "rename"};
    PrintGrowth({refill, decoration, rename}, pathNames);

    bool met = true;
    if (options.sizes.back() == kTargetN) {
        std::printf("\ntargets at N = %zu (ratio of medians):\n", kTargetN);
        const auto ratio = [](const TPathRow &row) {
            return row.result.oursSeconds / row.result.baselineSeconds;
        };
        met &= PrintTarget("refill ours/baseline", ratio(refill.back()), kRefillTarget);
        met &= PrintTarget("decoration ours/baseline", ratio(decoration.back()),
                           kDecorationTarget);
        met &= PrintTarget("rename ours/baseline", ratio(rename.back()), kRenameTarget);
        met &= PrintTarget("bytes per entry beyond own", memory.back().bytesBeyondOwn,
                           kBytesPerEntryTarget);
        met &= PrintTarget("ms per old-name change", preview.back().changeSeconds * 1e3,
                           kChangeTargetSeconds * 1e3);
    }
    return met ? 0 : 1;
}

} // namespace

int main(int argc, char **argv)
{
    try {
        if (argc == 6 && std::strcmp(argv[1], "--memory") == 0)
            return MemoryChild(argc, argv);
        return Run(argc, argv);
    } catch (const std::exception &error) {
        std::fprintf(stderr, "maprsc_bench: %s\n", error.what());
        return 2;
    }
}
