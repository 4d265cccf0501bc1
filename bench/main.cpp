// Measures our refill, decoration and rename against their system-call floors for
// directories of 1,000 to 100,000 map files, and the memory that 100,000 shown entries cost.
// Run through bench/run; --help lists the options.

#include "Baselines.h"
#include "CpuHog.h"
#include "Machine.h"
#include "MapFileGenerator.h"
#include "Measure.h"
#include "MemoryUse.h"
#include "OldNames.h"
#include "OurPaths.h"
#include "Peers.h"
#include "ThreadedFloor.h"
#include "maplist/Passes.h"
#include "maplist/RenameHistory.h"
#include "maplist/RenameMatch.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

// Both kinds of extension that the generator writes, so that every generated file is listed. The
// list under test is filled with a mask of its own, and CheckSameList shows that the two agree.
constexpr std::string_view kMask = "*.map;*.sit";
// The size that the targets are judged at, and the one from which RepetitionsFor scales up the
// runs of smaller sizes.
constexpr std::size_t kTargetN = 100000;
// The three ratio targets are upper bounds on our median over the floor's: 1.5 lets the refill
// take half as long again as its floor.
constexpr double kRefillTarget = 1.5;
constexpr double kDecorationTarget = 1.25;
constexpr double kRenameTarget = 1.25;
constexpr double kBytesPerEntryTarget = 200;
constexpr double kChangeTargetSeconds = 1.0 / 60; // a change of the old name within a frame
// An odd count, so the median is one of the measured times. Over four typed names the first gets
// 11 turns and the others 10 each.
constexpr int kChanges = 41;                       // changes of the old name timed per size

// What the command line can change. ParseOptions starts from these defaults, and Usage repeats
// several of them in its text, so a changed default needs changing there too.
struct TOptions {
    std::vector<std::size_t> sizes = {1000, 10000, 100000};
    int repetitions = 11; // at the largest size; smaller sizes repeat more
    std::string parent;   // where the scratch directory goes
    bool keep = false;
    bool makeOnly = false; // make the files, say where, measure nothing
    std::string files;     // a scratch directory that --make-files made, used as it is
    TFileOverlap overlap = TFileOverlap::WhenSlow; // the program's own choice
    bool peers = true;    // the Python script's runs beside ours, where there is Python 3
    int peerThreads = 32; // the threads of the script's pool
    bool hog = false;     // every measurement beside a busy thread per core
    bool decorationOnly = false; // the decoration and its peers, nothing else
    bool cold = false;           // the decoration on a cold cache, against plain threads too
    bool threaded = false;       // the decoration alone against plain threads, caches kept
    int floorThreads = 32;       // the threads of the plain threaded floor
};

// Serves both ways: Run prints these words, and ParseOptions finds the choice by comparing the
// argument with them. A changed word here changes what --overlap accepts.
const char *OverlapName(TFileOverlap overlap)
{
    switch (overlap) {
    case TFileOverlap::Always:
        return "always";
    case TFileOverlap::Never:
        return "never";
    case TFileOverlap::WhenSlow:
        break;
    }
    return "when-slow";
}

// One path at one size. A row that wasn't measured keeps n at 0, and dividing by that would spoil
// a table, so the decoration-only mode returns before such rows are printed.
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

// A store to a volatile must take place, so the compiler can't drop the reads and counts whose
// result ends up here.
volatile std::size_t gSink; // keeps the baselines' results alive

int RepetitionsFor(std::size_t n, const TOptions &options)
{
    // Small directories take well under a millisecond: more runs steady their median.
    const double scale = std::max(1.0, static_cast<double>(kTargetN) / static_cast<double>(n));
    // With 11 repetitions, 100,000 files get 11 runs, 10,000 get 34 (11 times 3.16, cut off) and
    // 1,000 get 44, as the root of 100 is capped at 4. Sizes above the target stay at 11.
    return std::max(options.repetitions,
                    static_cast<int>(options.repetitions * std::min(4.0, std::sqrt(scale))));
}

std::string StoredField(const std::string &name)
{
    std::string stored = name;
    stored += ".rsc";
    // The zero is part of the field and has to be counted in size(), which a string's own
    // terminator isn't. "RscA" becomes nine bytes, the same form that the generator writes.
    stored += '\0';
    return stored;
}

// Raises, so the scratch directory is still cleaned up on the way out and main ends with status 2.
// The message is built even when the condition holds, so a check belongs outside the timed part of
// a run.
void Check(bool condition, const std::string &what)
{
    if (!condition)
        throw std::runtime_error("benchmark check failed: " + what);
}

// The list as we filled it must be exactly the baseline's, or the comparison means nothing.
void CheckSameList(const TFileItems &items, const std::vector<std::string> &names)
{
    // The length is compared first, so the index below is valid in both lists. Comparing position
    // by position checks the order as well as the names.
    Check(items.Count() == names.size(), "our list and the baseline's differ in length");
    for (std::size_t i = 0; i < names.size(); ++i)
        Check(items.FileName(i) == names[i], "our list and the baseline's differ at " +
                                                 std::to_string(i) + ": " + items.FileName(i) +
                                                 " / " + names[i]);
}

void CheckAllNamed(const TFileItems &items, std::string_view prefix)
{
    // Searching backwards from position 0 can find the prefix only at the very start, so this is a
    // "begins with" test that doesn't scan the name. An empty list passes.
    for (std::size_t i = 0; i < items.Count(); ++i)
        Check(items.IsDecorated(i) && items.RscName(i).rfind(prefix, 0) == 0,
              "entry " + std::to_string(i) + " not decorated as expected");
}

// The script's runs in the same rounds as ours and the floor's: in a plain loop and with a
// pool of threads; for decoration also the list and the read together, against our refill
// and decoration.
struct TPeerRow {
    std::size_t n = 0;
    double ours = 0, floor = 0, sequential = 0, threaded = 0; // medians, seconds
    // Each is ours divided by the other, taken within a round before the median, so below 1 means
    // that ours was faster.
    double pairedFloor = 0, pairedSequential = 0, pairedThreaded = 0;
    // Filled for the rename too, where our listing counts as 0 seconds; that table is printed
    // without them.
    double oursWhole = 0, sequentialWhole = 0, threadedWhole = 0; // with the listing
};

struct TSizeResults {
    // With only the decoration asked for, the other rows keep their defaults, and nothing may be
    // printed from them.
    TPathRow refill, decoration, rename;
    // Ctrl+Z after a rename of every file, against the rename's own floor.
    TPathRow undo;
    TPreviewRow preview;
    // What the history keeps of one rename of every file, per file.
    double undoBytesPerFile = 0;
    // Empty when no peer runs, so their presence also tells the printing code whether to show the
    // peer tables.
    std::optional<TPeerRow> decorationPeers, renamePeers;
};

// The bytes that a rename's history holds per written file: one rename of every file, on a
// list of the benchmark's own.
double UndoBytesPerFile(const std::string &directory, const std::vector<std::string> &names,
                        const std::string &oldName, const std::string &newName)
{
    // A separate list and history leave those of the measured object alone. The files are the same
    // ones, though, so the rename really writes to them.
    TFileItems items;
    items.Assign(directory, names);
    RunDecorationPass(items);
    TRenameHistory history;
    RunRenamePass(items, oldName, newName, nullptr, &history);
    // Has to be read between the two passes: the undo takes the newest rename back, and the figure
    // is meant for a history that still holds it.
    const double perFile = static_cast<double>(history.BytesHeld()) / static_cast<double>(names.size());
    RunUndoPass(items, history);
    return perFile;
}

// Ours, the floor and the script in a plain loop and with threads, in rounds. Ours gives its
// time and that of the listing before it (none where the path has none).
TPeerRow MeasureWithPeers(std::size_t n, int repetitions, const TTimedPath &floor,
                          const std::function<std::pair<double, double>()> &ours,
                          const std::function<TPeerTimes(int threads)> &peer, int threads)
{
    // Each run adds one total here, the warm-up included. MeasureRounds sees just the work's
    // seconds, so the totals with the listing are gathered on the side.
    std::vector<double> oursWhole, sequentialWhole, threadedWhole;
    const auto timedPeer = [&](int t, std::vector<double> &whole) {
        // t is copied because it is a parameter that ends with this call, while the returned
        // function runs later. peer and whole live on in the enclosing function and may be held by
        // reference.
        return [&peer, &whole, t] {
            const TPeerTimes times = peer(t);
            whole.push_back(times.listSeconds + times.workSeconds);
            return times.workSeconds;
        };
    };
    // With timed set, prepare and run may both be null: the path reports its work's seconds
    // itself, and the listing inside it stays out of the ratio.
    const TTimedPath oursPath{nullptr, nullptr, [&] {
                                  const auto [listing, work] = ours();
                                  oursWhole.push_back(listing + work);
                                  return work;
                              }};
    const TTimedPath sequential{nullptr, nullptr, timedPeer(1, sequentialWhole)};
    const TTimedPath threaded{nullptr, nullptr, timedPeer(threads, threadedWhole)};
    // Ours must stand first, since the paired ratios divide the first path's time by each other's.
    // The indices below follow this order.
    const TRoundResult round = MeasureRounds({oursPath, floor, sequential, threaded}, repetitions);
    TPeerRow row;
    row.n = n;
    row.ours = round.seconds[0];
    row.floor = round.seconds[1];
    row.sequential = round.seconds[2];
    row.threaded = round.seconds[3];
    row.pairedFloor = round.pairedRatios[1];
    row.pairedSequential = round.pairedRatios[2];
    row.pairedThreaded = round.pairedRatios[3];
    // The first of each is the untimed warm-up.
    const auto median = [](std::vector<double> values) {
        // With 11 repetitions there are 12 totals, and dropping the first leaves the 11 that match
        // the timed rounds. A lone value is kept.
        if (values.size() > 1)
            values.erase(values.begin());
        return Median(std::move(values));
    };
    row.oursWhole = median(oursWhole);
    row.sequentialWhole = median(sequentialWhole);
    row.threadedWhole = median(threadedWhole);
    return row;
}

// Typing the old name over the decorated list: the whole change as the window makes it (the
// queued change event, the count, the shown page redrawn), and the count alone, made afresh
// as the window makes it for each change.
TPreviewRow MeasurePreview(TOurPaths &ours, std::size_t n)
{
    TPreviewRow row;
    row.n = n;
    const TRenameMatch first{kTypedNames[0]};
    // Counted once before the timing, for the report and for the check below.
    row.matching = CountMatches(ours.Items(), first).matching;
    // A name that matched nothing or everything would make a poor test of changing rows. This also
    // fails when the list hasn't been decorated with the generated names.
    Check(row.matching > 0 && row.matching < n, "the typed name matches some entries, not all");
    std::vector<double> changes, counts;
    TMatchTally tally;
    for (int i = 0; i < kChanges; ++i) {
        const std::size_t turn = static_cast<std::size_t>(i) % std::size(kTypedNames);
        const std::string name(kTypedNames[turn]);
        changes.push_back(TimeOnce(nullptr, [&] { ours.TypeOldName(name); }));
        // Built before the clock starts, so the second figure is the recount alone, while the
        // first covers all that typing sets off.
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

// Decoration against the C loop and the C loop's calls from many plain threads at once,
// with every file's data, name and inode dropped from the caches before each run (cold; ours
// fills its list before the drop) or with the caches as they are. Where the system serves
// only so many opens at once (Wine's server opens every file itself, one at a time), the
// threaded floor is that limit, measured in the same run.
struct TThreadedRow {
    std::size_t n = 0;
    double ours = 0, floor = 0, threaded = 0; // medians, seconds
    // Ours over the plain loop and ours over the threads, each the median of ratios within a
    // round.
    double pairedFloor = 0, pairedThreaded = 0;
};

TThreadedRow MeasureAgainstThreads(TOurPaths &ours, const std::string &directory,
                                   std::size_t n, int repetitions, int threads, bool cold)
{
    const std::vector<std::string> names = BaselineList(directory, kMask);
    Check(names.size() == n, "the directory holds " + std::to_string(names.size()) + " files");
    // Dealt once, ahead of the timing, so the threaded floor pays for starting its threads but not
    // for splitting the names.
    const auto slices = DealNames(names, static_cast<std::size_t>(threads));
    const auto drop = [cold] {
        // A failed drop ends the benchmark. Going on would put warm times in a table headed cold.
        if (cold)
            Check(DropFileCaches(), "the caches can be dropped (as root)");
    };
    const TTimedPath oursPath{[&] {
                                  // Refilling comes before the drop because listing the directory
                                  // would bring its names back into the caches. It is repeated for
                                  // each run so that the pass starts from a new list.
                                  ours.Refill(directory);
                                  drop();
                              },
                              [&] { ours.Decorate(); }};
    // Both floors get names listed beforehand, as our pass gets a filled list, so none of the
    // three is timed with a listing.
    const TTimedPath floor{drop, [&] { gSink = BaselineRead(directory, names); }};
    const TTimedPath threaded{drop, [&] { gSink = ReadThreaded(directory, slices); }};
    const TRoundResult round = MeasureRounds({oursPath, floor, threaded}, repetitions);
    // Shows after the rounds that our pass did its work on every entry; a pass that skipped files
    // would look fast.
    CheckAllNamed(ours.Items(), kCommonRscPrefix);
    return {n, round.seconds[0], round.seconds[1], round.seconds[2], round.pairedRatios[1],
            round.pairedRatios[2]};
}

void PrintAgainstThreads(const std::vector<TThreadedRow> &rows, int threads, bool cold)
{
    const std::string pool = "C" + std::to_string(threads);
    std::printf("%-11s %8s %9s %9s %9s %8s %8s\n", cold ? "cold" : "threaded", "N", "ours us",
                "C loop", pool.c_str(), "/C loop", ("/" + pool).c_str());
    for (const TThreadedRow &row : rows) {
        // Seconds divided by millions of files are microseconds per file: half a second for
        // 100,000 files is 0.5 / 0.1, or 5.
        const double n = static_cast<double>(row.n) / 1e6;
        std::printf("%-11s %8zu %9.3f %9.3f %9.3f %8.3f %8.3f\n", "", row.n, row.ours / n,
                    row.floor / n, row.threaded / n, row.pairedFloor, row.pairedThreaded);
    }
}

// Measures all paths at one size, in an order that matters: each step leaves the list and the
// files in the state that the next one needs. Refill gives a new list, decoration gives it names,
// the preview counts over the generated names, and then the renames overwrite them. The checks
// between the steps stop the run when a path didn't do the work that it was timed for.
TSizeResults MeasureSize(TOurPaths &ours, const std::string &directory, std::size_t n,
                         int repetitions, TPythonPeer *peer, int peerThreads, bool decorationOnly)
{
    const std::vector<std::string> names = BaselineList(directory, kMask);
    // Catches a scratch directory given with --files whose contents don't match the requested
    // size, which would make every per-file figure wrong.
    Check(names.size() == n, "the directory holds " + std::to_string(names.size()) + " files");
    ours.Refill(directory);
    CheckSameList(ours.Items(), names);

    TSizeResults results;
    if (!decorationOnly)
        results.refill = {
            n, MeasurePair({nullptr, [&] { ours.Refill(directory); }},
                           {nullptr, [&] { gSink = BaselineList(directory, kMask).size(); }},
                           repetitions)};
    // Checked again, as the timed refills have replaced the list many times since the first check.
    CheckSameList(ours.Items(), names);

    const TTimedPath readFloor{nullptr, [&] { gSink = BaselineRead(directory, names); }};
    if (peer) {
        const TPeerRow row = MeasureWithPeers(
            n, repetitions, readFloor,
            [&] {
                // The refill is timed by itself: it gives the decoration a new list and supplies
                // the listing's share of the whole, without entering the ratio to the read floor.
                const double listing = TimeOnce(nullptr, [&] { ours.Refill(directory); });
                return std::pair(listing, TimeOnce(nullptr, [&] { ours.Decorate(); }));
            },
            [&](int threads) { return peer->Read(directory, threads); }, peerThreads);
        results.decorationPeers = row;
        results.decoration.n = n;
        // The peer row already holds the pair's three figures, so the decoration isn't measured a
        // second time and the later tables find it in the usual place.
        results.decoration.result = {row.ours, row.floor, row.pairedFloor};
    } else {
        results.decoration = {
            n, MeasurePair({[&] { ours.Refill(directory); }, [&] { ours.Decorate(); }}, readFloor,
                           repetitions)};
    }
    CheckAllNamed(ours.Items(), kCommonRscPrefix);
    if (decorationOnly)
        return results;
    // Must come before the renames. Afterwards every name begins with "RscRenamed", which none of
    // the typed names matches, and the preview's own check would fail.
    results.preview = MeasurePreview(ours, n);

    // Every file matches the old name; the new names take turns so that every run writes.
    const std::string oldName(kCommonRscPrefix);
    // Both begin with the old name, so a file renamed in one run still matches in the next. They
    // are equally long: 18 bytes, or 23 with the ending and its zero, so each write costs the
    // same.
    const std::string newNames[2] = {oldName + "RenamedA_xyzxyz", oldName + "RenamedB_xyzxyz"};
    const std::string stored[2] = {StoredField(newNames[0]), StoredField(newNames[1])};
    // Each side takes turns on a counter of its own, so the order within a round doesn't upset the
    // alternation. The script's two runs share one, so within a round they store different names.
    int oursTurn = 0, baselineTurn = 0, peerTurn = 0;
    const TTimedPath oursRename{nullptr, [&] { ours.Rename(oldName, newNames[oursTurn++ % 2]); }};
    const TTimedPath writeFloor{
        nullptr, [&] { BaselineWrite(directory, names, stored[baselineTurn++ % 2]); }};
    if (peer) {
        const TPeerRow row = MeasureWithPeers(
            n, repetitions, writeFloor,
            [&] { return std::pair(0.0, TimeOnce(oursRename.prepare, oursRename.run)); },
            [&](int threads) {
                return peer->Rename(directory, threads, oldName, stored[peerTurn++ % 2]);
            },
            peerThreads);
        results.renamePeers = row;
        results.rename.n = n;
        results.rename.result = {row.ours, row.floor, row.pairedFloor};
    } else {
        results.rename = {n, MeasurePair(oursRename, writeFloor, repetitions)};
    }
    // Whichever of the two names came last, this common beginning fits, so the check needn't know
    // whose turn it was.
    CheckAllNamed(ours.Items(), oldName + "Renamed");
    // The undo, each time after a rename that it takes back; its floor writes every file with
    // the name it holds, so that the files stay as the list shows them.
    ours.Decorate();
    // Taken from the first entry alone: a rename or a floor's write stores one name in all the
    // files, so one entry speaks for the rest.
    const std::string held = StoredField(ours.Items().RscName(0));
    results.undo = {
        n, MeasurePair({[&] { ours.Rename(oldName, newNames[oursTurn++ % 2]); }, [&] { ours.Undo(); }},
                       {nullptr, [&] { BaselineWrite(directory, names, held); }}, repetitions)};
    CheckAllNamed(ours.Items(), oldName + "Renamed");
    ours.Decorate();
    CheckAllNamed(ours.Items(), oldName + "Renamed");
    // Comes last, since it renames and takes back on a list of its own, behind the back of the one
    // measured above.
    results.undoBytesPerFile = UndoBytesPerFile(directory, names, oldName, newNames[0]);
    return results;
}

// Prints one row per size. The ratio column divides the two medians, while the paired column is
// the median of the ratios within each pair, which a drift in load disturbs less; a wide gap
// between them points to a noisy run.
void PrintPath(const char *name, const std::vector<TPathRow> &rows)
{
    std::printf("%-11s %8s %14s %14s %8s %8s\n", name, "N", "ours us/file", "base us/file",
                "ratio", "paired");
    for (const TPathRow &row : rows) {
        const double n = static_cast<double>(row.n);
        // Seconds over files times a million are microseconds per file: 0.2 s for 10,000 files is
        // 20.
        std::printf("%-11s %8zu %14.3f %14.3f %8.3f %8.3f\n", "", row.n,
                    row.result.oursSeconds / n * 1e6, row.result.baselineSeconds / n * 1e6,
                    row.result.oursSeconds / row.result.baselineSeconds, row.result.pairedRatio);
    }
}

void PrintPeers(const char *name, const std::vector<TPeerRow> &rows, int threads, bool whole)
{
    // The thread count is part of the heading, as in "py32", so the table tells which pool it was
    // measured with.
    const std::string pool = "py" + std::to_string(threads);
    std::printf("%-11s %8s %9s %9s %9s %9s %8s %8s %8s\n", name, "N", "ours us", "C loop",
                "py", pool.c_str(), "/C loop", "/py", ("/" + pool).c_str());
    for (const TPeerRow &row : rows) {
        const double n = static_cast<double>(row.n) / 1e6;
        std::printf("%-11s %8zu %9.3f %9.3f %9.3f %9.3f %8.3f %8.3f %8.3f\n", "", row.n,
                    row.ours / n, row.floor / n, row.sequential / n, row.threaded / n,
                    row.pairedFloor, row.pairedSequential, row.pairedThreaded);
    }
    // The second table sets our refill and decoration against the script's full run, so it makes
    // sense just for the decoration.
    if (!whole)
        return;
    std::printf("%-11s %8s %9s %9s %9s %9s %8s %8s %8s\n", "list+read", "N", "ours us", "", "py",
                pool.c_str(), "", "/py", ("/" + pool).c_str());
    for (const TPeerRow &row : rows) {
        const double n = static_cast<double>(row.n) / 1e6;
        // The C loop reads a ready list of names, so it has no whole run and its cells stay blank.
        // No ratio per round is kept for the totals, so these divide the medians.
        std::printf("%-11s %8zu %9.3f %9s %9.3f %9.3f %8s %8.3f %8.3f\n", "", row.n,
                    row.oursWhole / n, "", row.sequentialWhole / n, row.threadedWhole / n, "",
                    row.oursWhole / row.sequentialWhole, row.oursWhole / row.threadedWhole);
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
    // The first path's sizes head the columns for all, so each path must hold the same sizes in
    // the same order.
    const std::vector<TPathRow> &sizes = paths.front();
    // Growth needs two sizes to compare; with one, the whole table is left out.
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
        // With 2 ms fixed and 5 us per file, 1,000 files cost 7 us each and 10,000 cost 5.2, which
        // shows as 0.74x. The further file, 45 ms over 9,000, still comes out at 5 us.
        std::printf("%-11s %8.2fx %8.2fx", names[p],
                    PerFile(rows.back(), true) / PerFile(rows.front(), true),
                    PerFile(rows.back(), false) / PerFile(rows.front(), false));
        for (std::size_t i = 1; i < rows.size(); ++i) {
            // The sizes were sorted when the options were read, so a larger size follows a smaller
            // one and the difference is positive.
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
    // A value equal to its target counts as met.
    const bool met = value <= target;
    std::printf("  %-28s %8.3f <= %-6g %s\n", name, value, target, met ? "met" : "MISSED");
    return met;
}

void Usage()
{
    std::printf("usage: maprsc_bench [--sizes 1000,10000,100000] [--repetitions 11] "
                "[--dir PARENT] [--keep] [--make-files | --files SCRATCH] "
                "[--overlap when-slow|always|never] [--no-peers] [--peer-threads 32] [--hog] "
                "[--only-decoration] [--cold | --threaded] [--floor-threads 32]\n"
                "Makes the map files under PARENT (default: the system's place for temporary "
                "files), measures, and removes them unless --keep.\n"
                "--make-files: makes them only, and prints the directory that holds them.\n"
                "--files SCRATCH: measures with the files that --make-files made there, with "
                "the same sizes, and leaves them.\n"
                "--overlap: whether the passes keep files in flight on worker threads: once "
                "files prove slow (the program's choice), always or never.\n"
                "--no-peers: leaves out the Python script (bench/peers/peer.py), which otherwise "
                "runs in the same rounds as ours and the floor, in a plain loop and with a pool "
                "of --peer-threads threads.\n"
                "--hog: runs every measurement beside a busy thread per core.\n"
                "--only-decoration: measures the decoration and its peers alone.\n"
                "--cold: measures the decoration alone, the caches dropped before each run "
                "(Linux, as root), against the C loop and the C loop's calls from "
                "--floor-threads threads.\n"
                "--threaded: the same with the caches left as they are (on a share, or under "
                "Wine, whose server opens one file at a time).\n");
}

// The scratch directory's layout: an empty directory, a small one, one for each size.
struct TScratch {
    // empty is where the window opens and goes back to, and primer is a small directory that the
    // memory measure enters first.
    std::string empty, primer;
    std::vector<std::string> directories;
};

// Works out paths and touches no disk. The names come from the sizes alone, such as "n1000", which
// is how --files finds what an earlier --make-files run made, given the same sizes. directories[i]
// belongs to sizes[i].
TScratch LayOut(const std::string &scratch, const std::vector<std::size_t> &sizes)
{
    TScratch layout{JoinDirectory(scratch, "empty"), JoinDirectory(scratch, "primer"), {}};
    for (std::size_t n : sizes) {
        const std::string tag = std::string("n").append(std::to_string(n));
        layout.directories.push_back(JoinDirectory(scratch, tag));
    }
    return layout;
}

// Needs the scratch directory to exist already and the ones below it not to. A size given twice
// has one directory, so making it the second time raises.
void MakeFiles(const TScratch &layout, const std::vector<std::size_t> &sizes)
{
    MakeDirectory(layout.empty);
    MakeDirectory(layout.primer);
    CreateMapFiles(layout.primer, 64, 7);
    for (std::size_t i = 0; i < sizes.size(); ++i) {
        MakeDirectory(layout.directories[i]);
        // Seeding with the size gives a directory the same files from run to run, whatever other
        // sizes are asked for beside it.
        CreateMapFiles(layout.directories[i], sizes[i], static_cast<unsigned>(sizes[i]));
    }
}

TOptions ParseOptions(int argc, char **argv)
{
    TOptions options;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // An option that needs a value but stands last matches no branch that takes one, so it
        // ends in the usage text and status 1, like an unknown option.
        const bool hasValue = i + 1 < argc;
        if (arg == "--sizes" && hasValue) {
            options.sizes = ParseSizes(argv[++i]);
            // Ascending order is relied on later: the growth table compares first with last, and
            // the targets look at the last size.
            std::sort(options.sizes.begin(), options.sizes.end());
        } else if (arg == "--repetitions" && hasValue) {
            // At least one timed round, since medians over no rounds would be 0 and the ratios
            // meaningless. Text that isn't a number raises and ends in main's handler.
            options.repetitions = std::max(1, std::stoi(argv[++i]));
        } else if (arg == "--dir" && hasValue) {
            options.parent = argv[++i];
        } else if (arg == "--keep") {
            options.keep = true;
        } else if (arg == "--make-files") {
            options.makeOnly = true;
        } else if (arg == "--files" && hasValue) {
            options.files = argv[++i];
        } else if (arg == "--no-peers") {
            options.peers = false;
        } else if (arg == "--peer-threads" && hasValue) {
            options.peerThreads = std::max(1, std::stoi(argv[++i]));
        } else if (arg == "--hog") {
            options.hog = true;
        } else if (arg == "--only-decoration") {
            options.decorationOnly = true;
        } else if (arg == "--cold") {
            options.cold = true;
        } else if (arg == "--threaded") {
            options.threaded = true;
        } else if (arg == "--floor-threads" && hasValue) {
            options.floorThreads = std::max(1, std::stoi(argv[++i]));
        } else if (arg == "--overlap" && hasValue) {
            const std::string value = argv[++i];
            const TFileOverlap choices[] = {TFileOverlap::WhenSlow, TFileOverlap::Always,
                                            TFileOverlap::Never};
            const auto chosen =
                std::find_if(std::begin(choices), std::end(choices),
                             [&](TFileOverlap c) { return value == OverlapName(c); });
            if (chosen == std::end(choices)) {
                Usage();
                // Leaving at once is harmless here, as the options are read before any directory
                // is made.
                std::exit(1);
            }
            options.overlap = *chosen;
        } else {
            Usage();
            // Asking for help is a success; anything else that lands here is a mistake and gives
            // status 1.
            std::exit(arg == "--help" ? 0 : 1);
        }
    }
    return options;
}

// Lays out the files, measures size by size, then prints the tables and judges the targets.
// Nothing is printed from a size until all have been measured, so the rows gather in vectors
// first. It gives 0 when the targets are met or not judged, and 1 when one is missed; failures
// leave as exceptions.
int Run(int argc, char **argv)
{
    const TOptions options = ParseOptions(argc, argv);
    // Decides who owns the files: a directory given with --files is used as it is and isn't
    // removed.
    const bool made = options.files.empty();
    const std::string scratch = made ? MakeScratchDirectory(options.parent) : options.files;
    const TScratch layout = LayOut(scratch, options.sizes);
    // Returns before the clean-up object below exists, so the files stay for a later --files run.
    if (options.makeOnly) {
        MakeFiles(layout, options.sizes);
        std::printf("%s\n", scratch.c_str());
        return 0;
    }
    // The destructor does the removal, so it also happens when a check or a measurement raises. It
    // holds a reference to scratch, which is declared earlier and so outlives it.
    struct TCleanup {
        const std::string &path;
        bool keep;
        ~TCleanup()
        {
            if (keep)
                return;
            // Windows keeps the working directory from being removed.
            EnterParentOf(path);
            RemoveTree(path);
        }
    } cleanup{scratch, options.keep || !made};
    // The files are made after the clean-up is in place, so a failure halfway, such as a full
    // disk, doesn't leave them behind.
    if (made)
        MakeFiles(layout, options.sizes);
    const std::string &empty = layout.empty;
    const std::string &primer = layout.primer;
    const std::vector<std::string> &directories = layout.directories;

    std::printf("maprsc benchmark, ours: %s\n", TOurPaths::Subject());
    std::printf("machine: %s\n", MachineDescription(scratch).c_str());
    // Set before any pass runs, so the whole benchmark works with the one choice that the report
    // names.
    SetFileOverlap(options.overlap);
    std::printf("files in flight on worker threads: %s\n", OverlapName(options.overlap));
    // The cold and threaded modes compare with plain threads instead, so the script isn't started
    // for them.
    const std::unique_ptr<TPythonPeer> peer =
        options.peers && !options.cold && !options.threaded ? TPythonPeer::Start() : nullptr;
    std::printf("peers: %s\n", peer ? "the C loop (the floor), the Python script in a plain loop "
                                      "(py) and with a pool of threads"
                                    : "the C loop (the floor)");
    std::optional<TCpuHog> hog;
    if (options.hog) {
        // The threads start here and spin until reset joins them or the function is left, by an
        // exception too.
        hog.emplace();
        std::printf("load: %zu busy threads of the benchmark's own, through every measurement\n",
                    hog->Threads());
    }
    std::printf("files of %zu bytes, %s; medians; ours and baseline interleaved; "
                "ratio = median ours / median baseline, paired = median of per-run ratios\n\n",
                kMapFileSize,
                options.cold ? "cold cache (dropped before every run)" : "warm cache");
    // Output to a file or a pipe is held back in a buffer; flushing shows the head of the report
    // before the long measuring begins.
    std::fflush(stdout);

    // The window opens at the working directory: an empty one costs nothing.
    EnterDirectory(empty);
    if (options.cold || options.threaded) {
        std::vector<TThreadedRow> rows;
        {
            TOurPaths ours(argc, argv);
            for (std::size_t i = 0; i < options.sizes.size(); ++i) {
                // These modes use the repetitions as given, without the extra runs for small
                // sizes.
                rows.push_back(MeasureAgainstThreads(ours, directories[i], options.sizes[i],
                                                     options.repetitions, options.floorThreads,
                                                     options.cold));
                std::fprintf(stderr, "measured N = %zu %s\n", options.sizes[i],
                             options.cold ? "cold" : "against threads");
            }
            ours.Refill(empty);
        }
        hog.reset();
        PrintAgainstThreads(rows, options.floorThreads, options.cold);
        // No targets are set for these modes, so finishing is success.
        return 0;
    }
    // One entry per size in each, in the order of options.sizes, so the same index means the same
    // size throughout the tables below.
    std::vector<TPathRow> refill, decoration, rename, undo;
    std::vector<double> undoBytes;
    std::vector<TPreviewRow> preview;
    std::vector<TPeerRow> decorationPeers, renamePeers;
    {
        TOurPaths ours(argc, argv);
        for (std::size_t i = 0; i < options.sizes.size(); ++i) {
            const std::size_t n = options.sizes[i];
            const TSizeResults results = MeasureSize(ours, directories[i], n,
                                                     RepetitionsFor(n, options), peer.get(),
                                                     options.peerThreads, options.decorationOnly);
            // Without a peer both stay empty, and with the decoration alone the rename's does.
            if (results.decorationPeers)
                decorationPeers.push_back(*results.decorationPeers);
            if (results.renamePeers)
                renamePeers.push_back(*results.renamePeers);
            refill.push_back(results.refill);
            decoration.push_back(results.decoration);
            rename.push_back(results.rename);
            undo.push_back(results.undo);
            // In the decoration-only mode this and the unmeasured rows are defaults, pushed to
            // keep the vectors in step; that mode returns before they are used.
            undoBytes.push_back(results.undoBytesPerFile);
            preview.push_back(results.preview);
            // Progress goes to stderr, so stdout holds the report alone and can be redirected.
            std::fprintf(stderr, "measured N = %zu (%d runs each)\n", n,
                         RepetitionsFor(n, options));
        }
        ours.Refill(empty);
    }
    hog.reset();
    if (options.decorationOnly) {
        PrintPath("decoration", decoration);
        if (!decorationPeers.empty()) {
            std::printf("\npeers, us per file; ratios are ours over each, medians of the "
                        "rounds' ratios\n");
            PrintPeers("decoration", decorationPeers, options.peerThreads, true);
        }
        return 0;
    }
    PrintPath("refill", refill);
    PrintPath("decoration", decoration);
    PrintPath("rename", rename);
    // The undo's floor is the rename's: the same calls per file.
    PrintPath("undo", undo);
    std::printf("\n%-11s %8s %14s %14s %18s\n", "undo", "N", "ms undo", "ms rename",
                "kept B/written file");
    // The undo and rename rows are read by the same index. They are shown as milliseconds for the
    // whole directory, the wait that one keypress or click costs.
    for (std::size_t i = 0; i < undo.size(); ++i)
        std::printf("%-11s %8zu %14.1f %14.1f %18.1f\n", "", undo[i].n,
                    undo[i].result.oursSeconds * 1e3, rename[i].result.oursSeconds * 1e3,
                    undoBytes[i]);
    // The decoration-only mode has returned by now, so rows for the decoration mean that there are
    // rows for the rename as well.
    if (!decorationPeers.empty()) {
        std::printf("\npeers, us per file; ratios are ours over each, medians of the rounds' "
                    "ratios (list+read: our refill and decoration against the script's whole "
                    "run, ratio of medians)\n");
        PrintPeers("decoration", decorationPeers, options.peerThreads, true);
        PrintPeers("rename", renamePeers, options.peerThreads, false);
    }

    std::printf("\n%-11s %8s %10s %16s %16s %10s\n", "preview", "N", "matching",
                "us per change", "count alone us", "ns/entry");
    // The count visits the whole list, so its time is also given per entry: 1 ms over 100,000
    // entries is 10 ns.
    for (const TPreviewRow &row : preview)
        std::printf("%-11s %8zu %10zu %16.1f %16.1f %10.2f\n", "", row.n, row.matching,
                    row.changeSeconds * 1e6, row.countSeconds * 1e6,
                    row.countSeconds / static_cast<double>(row.n) * 1e9);

    std::vector<TMemoryRow> memory;
    // A size that can't be measured adds no row, so this vector may be shorter than the others;
    // each row carries its own n for that reason.
    for (std::size_t i = 0; i < options.sizes.size(); ++i)
        if (const std::optional<TMemoryRow> row =
                MeasureMemory(directories[i], options.sizes[i], primer, empty))
            memory.push_back(*row);
    if (memory.empty())
        std::printf("\nmemory and scrolling: not measured on this system\n");
    else
        std::printf("\n%-11s %8s %14s %14s %14s\n", "memory", "N", "beyond own B", "own B/entry",
                "peak growth");
    for (const TMemoryRow &row : memory)
        std::printf("%-11s %8zu %14.1f %14.1f %12.1f MiB\n", "", row.n, row.bytesBeyondOwn,
                    row.ownBytes, static_cast<double>(row.peakGrowth) / (1024.0 * 1024.0));
    // Zero pages means that no scrolling was timed, and then the table is left out while the
    // memory figures still stand.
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

    // The names go with the rows by position, so the two lists must be changed together.
    const char *const pathNames[] = {"refill", "decoration", "rename"};
    PrintGrowth({refill, decoration, rename}, pathNames);

    // Stays true when no target is judged, so a run at other sizes ends with status 0.
    bool met = true;
    // The targets hold for this one size, and it must be the largest, since the rows judged are
    // the last of each vector.
    if (options.sizes.back() == kTargetN) {
        std::printf("\ntargets at N = %zu (ratio of medians):\n", kTargetN);
        // Judges by the ratio of medians, the "ratio" column of the tables, not by the paired one.
        const auto ratio = [](const TPathRow &row) {
            return row.result.oursSeconds / row.result.baselineSeconds;
        };
        // &= evaluates its right side even after a miss, so every target is printed and one miss
        // is enough to keep met false.
        met &= PrintTarget("refill ours/baseline", ratio(refill.back()), kRefillTarget);
        met &= PrintTarget("decoration ours/baseline", ratio(decoration.back()),
                           kDecorationTarget);
        met &= PrintTarget("rename ours/baseline", ratio(rename.back()), kRenameTarget);
        // Where memory can't be measured its target is passed over and doesn't count as missed.
        if (!memory.empty())
            met &= PrintTarget("bytes per entry beyond own", memory.back().bytesBeyondOwn,
                               kBytesPerEntryTarget);
        // Both sides are in milliseconds, so the limit prints as 16.6667, a sixtieth of a second.
        met &= PrintTarget("ms per old-name change", preview.back().changeSeconds * 1e3,
                           kChangeTargetSeconds * 1e3);
        if (!decorationPeers.empty()) {
            // A target of 1 asks that ours be no slower than the script's plain loop, by the
            // median of the ratios within rounds. The script's pool of threads is reported but not
            // judged.
            met &= PrintTarget("decoration ours/python", decorationPeers.back().pairedSequential, 1);
            met &= PrintTarget("rename ours/python", renamePeers.back().pairedSequential, 1);
        }
    }
    return met ? 0 : 1;
}

} // namespace

int main(int argc, char **argv)
{
    try {
        // Asked first, because a child process is started with arguments of its own, and
        // ParseOptions ends the process on any that it doesn't know.
        if (const std::optional<int> status = RunMemoryChild(argc, argv))
            return *status;
        return Run(argc, argv);
    } catch (const std::exception &error) {
        std::fprintf(stderr, "maprsc_bench: %s\n", error.what());
        // Status 2 sets a benchmark that broke off apart from one that finished and missed a
        // target, which gives 1.
        return 2;
    }
}
