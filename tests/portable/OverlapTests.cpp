// The passes with many files in flight: whatever the workers do meanwhile, the entries, the
// files and the failure are those of a pass that takes one file after the other.

#include "Fixtures.h"

#include "mapfile/RscField.h"
#include "maplist/OverlapChoice.h"
#include "maplist/PassMonitor.h"
#include "maplist/Passes.h"
#include "maplist/RenameHistory.h"
#include "platform/Files.h"
#include "platform/Search.h"

#include <doctest/doctest.h>

#include <array>
#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <thread>
#include <string>
#include <vector>

namespace {

constexpr int kFiles = 100;

std::string FileName(int i)
{
    const std::string digits = std::to_string(i);
    std::string name = "f";
    name.append(3 - digits.size(), '0');
    name += digits;
    name += ".map";
    return name;
}

// Every third file holds another name, so that a rename skips entries between the ones it
// writes.
std::string RscNameOf(int i)
{
    return (i % 3 == 2 ? "other" : "old") + std::to_string(i);
}

enum class TFault { None, Missing, Changed, ReadOnly };

// A directory of kFiles map files, listed (and decorated, for a rename), with fault laid on
// the file of entry k after the listing.
struct TRun {
    TTempDirectory dir;
    TFileItems items;
    std::string message;
    bool renameChanged = false; // the failure came back as ERscNameChanged
    const std::filesystem::file_time_type aged_ =
        std::filesystem::file_time_type::clock::now() - std::chrono::hours(48);

    TRun(bool decorate, TFault fault, int k)
    {
        for (int i = 0; i < kFiles; ++i)
            MakeNamedMap(dir / FileName(i), RscNameOf(i));
        items.Assign(dir.Path(), FindFiles(dir.Path(), "*.map"));
        if (decorate) {
            const TFileOverlapScope inTurn(TFileOverlap::Never);
            RunDecorationPass(items);
        }
        const std::string faulty = dir / FileName(k);
        switch (fault) {
        case TFault::None:
            break;
        case TFault::Missing:
            std::filesystem::remove(FsPath(faulty));
            break;
        case TFault::Changed:
            WriteRscName(faulty, "theirs");
            break;
        case TFault::ReadOnly:
            SetReadOnly(faulty, true);
            break;
        }
    }

    void Pass(bool rename, TFileOverlap overlap, TPassMonitor *monitor = nullptr,
              TRenameHistory *history = nullptr)
    {
        const TFileOverlapScope scope(overlap);
        try {
            if (rename)
                RunRenamePass(items, "old", "new", monitor, history);
            else
                RunDecorationPass(items, monitor);
        } catch (const ERscNameChanged &failure) {
            renameChanged = true;
            message = failure.what();
        } catch (const std::exception &failure) {
            message = failure.what();
        }
        // The message names the file by its path, which differs between two runs.
        if (const auto at = message.find(dir.Path()); at != std::string::npos)
            message.replace(at, dir.Path().size(), "<dir>");
    }

    std::vector<std::string> Shown() const
    {
        std::vector<std::string> shown;
        for (std::size_t i = 0; i < items.Count(); ++i)
            shown.push_back(items.Strings(i));
        return shown;
    }

    std::vector<std::string> Contents() const
    {
        std::vector<std::string> contents;
        for (int i = 0; i < kFiles; ++i) {
            const std::string path = dir / FileName(i);
            contents.push_back(std::filesystem::exists(FsPath(path)) ? ReadWholeFile(path) : "");
        }
        return contents;
    }

    // Gives every file a time of change long past, for WrittenSince.
    void Age()
    {
        for (int i = 0; i < kFiles; ++i)
            if (std::filesystem::exists(FsPath(dir / FileName(i))))
                std::filesystem::last_write_time(FsPath(dir / FileName(i)), aged_);
    }
    // Whether the file of entry i has been written since Age, whatever it holds now.
    bool WrittenSince(int i) const
    {
        std::error_code error;
        const auto time = std::filesystem::last_write_time(FsPath(dir / FileName(i)), error);
        return !error && time != aged_;
    }

    // Nothing holds any of the files: each can be opened for writing, without sharing.
    bool NoneHeld() const
    {
        for (int i = 0; i < kFiles; ++i) {
            const std::string path = dir / FileName(i);
            if (!std::filesystem::exists(FsPath(path)))
                continue;
            try {
                TFileStream stream(path, TFileAccess::Read);
                stream.Close();
            } catch (const std::exception &) {
                return false;
            }
        }
        return true;
    }
};

// Says stop before entry stopAt, looking before every file.
class TStopAt final : public TPassMonitor {
public:
    explicit TStopAt(std::size_t stopAt)
        : TPassMonitor(std::chrono::milliseconds(0), std::chrono::milliseconds(0), 1)
        , stopAt_(stopAt) {}

protected:
    bool Turn() override { return Entry() != stopAt_; }

private:
    std::size_t stopAt_;
};

// Looks before every file, and calls atEntry before the file of entry at: the pass stops there
// when it gives false.
class TAtEntry final : public TPassMonitor {
public:
    TAtEntry(std::size_t at, std::function<bool()> atEntry)
        : TPassMonitor(std::chrono::milliseconds(0), std::chrono::milliseconds(0), 1)
        , at_(at)
        , atEntry_(std::move(atEntry)) {}

    std::string NoteText() const { return Note().text + Note().fileName + Note().tail; }

protected:
    bool Turn() override { return Entry() != at_ || atEntry_(); }

private:
    std::size_t at_;
    std::function<bool()> atEntry_;
};

// Waits until the workers have written the files of entries, and let go of them.
bool AwaitWritesAhead(const TRun &run, std::initializer_list<int> entries)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    for (const int i : entries)
        while (!run.WrittenSince(i))
            if (std::chrono::steady_clock::now() > until)
                return false;
            else
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    return true;
}

// As another program would: tries for a while, since a worker may still hold the file.
void WriteAsSomeoneElse(const std::string &path, const std::string &rscName)
{
    for (int attempt = 0;; ++attempt) {
        try {
            WriteRscName(path, rscName);
            return;
        } catch (const std::exception &) {
            if (attempt == 100)
                throw;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
}

// The files that a rename of old to new writes before entry k: the ones that hold "old…".
std::size_t WrittenBefore(int k)
{
    std::size_t count = 0;
    for (int i = 0; i < k; ++i)
        count += i % 3 != 2;
    return count;
}

// The entry of the nth file (from 0) that a rename of old to new writes.
int NthWritten(std::size_t nth) { return static_cast<int>(nth / 2 * 3 + nth % 2); }

// The first file, counted as NthWritten counts, that a rename with files in flight writes
// ahead of entry k outside k's run: a failure at k ends its run, so the files after k in the
// same run are never written.
std::size_t FirstOfNextRun(int k)
{
    const std::size_t run = TOverlapChoice(TFileOverlap::Always).RunLength();
    return (WrittenBefore(k) / run + 1) * run;
}

// Three files that a rename failing at entry k writes ahead of it, in later runs.
std::array<int, 3> WrittenAhead(int k)
{
    const std::size_t first = FirstOfNextRun(k);
    return {NthWritten(first), NthWritten(first + 1), NthWritten(first + 2)};
}

} // namespace

TEST_CASE("with files in flight, a failure leaves the entries, files and message of a pass "
          "that takes one file after the other")
{
    struct TCase {
        const char *name;
        bool rename;
        TFault fault;
    };
    const TCase cases[] = {
        {"decoration, no failure", false, TFault::None},
        {"decoration, a missing file", false, TFault::Missing},
        {"rename, no failure", true, TFault::None},
        {"rename, a missing file", true, TFault::Missing},
        {"rename, a file renamed since the listing", true, TFault::Changed},
        {"rename, a read-only file", true, TFault::ReadOnly},
    };
    for (const TCase &test : cases) {
        if (test.fault == TFault::ReadOnly && !ReadOnlyHolds())
            continue;
        // The first entry, one in the middle of the files read ahead, the last.
        for (const int k : {0, 40, kFiles - 1}) {
            CAPTURE(test.name);
            CAPTURE(k);
            TRun inTurn(test.rename, test.fault, k);
            TRun inFlight(test.rename, test.fault, k);
            inTurn.Pass(test.rename, TFileOverlap::Never);
            inFlight.Pass(test.rename, TFileOverlap::Always);

            CHECK(inFlight.message == inTurn.message);
            CHECK(inFlight.renameChanged == (test.fault == TFault::Changed));
            CHECK(inFlight.Shown() == inTurn.Shown());
            CHECK(inFlight.Contents() == inTurn.Contents());
            CHECK(inFlight.NoneHeld());

            // And what one file after the other leaves is: the entries before k done, k and
            // those after it as they were.
            const std::vector<std::string> shown = inFlight.Shown();
            for (int i = 0; i < kFiles; ++i) {
                const bool done = test.fault == TFault::None || i < k;
                std::string expected = FileName(i);
                if (!test.rename)
                    expected += done ? " \\ " + RscNameOf(i) : "";
                else
                    expected += " \\ " + (done && i % 3 != 2 ? std::string("new") : RscNameOf(i));
                CHECK(shown[static_cast<std::size_t>(i)] == expected);
            }
            if (test.fault == TFault::ReadOnly) {
                SetReadOnly(inTurn.dir / FileName(k), false);
                SetReadOnly(inFlight.dir / FileName(k), false);
            }
        }
    }
}

TEST_CASE("a pass stopped with files in flight leaves what a failure at that entry leaves, "
          "and holds no file once it returns")
{
    // An entry that the rename writes too.
    constexpr int kStop = 51;
    for (const bool rename : {false, true}) {
        CAPTURE(rename);
        TRun stopped(rename, TFault::None, 0);
        TRun failed(rename, TFault::Missing, kStop);
        TStopAt monitor(kStop);
        stopped.Pass(rename, TFileOverlap::Always, &monitor);
        failed.Pass(rename, TFileOverlap::Never);

        CHECK(monitor.Stopped());
        CHECK(!monitor.Finished());
        CHECK(stopped.message.empty());
        CHECK(stopped.Shown() == failed.Shown());
        std::vector<std::string> contents = stopped.Contents();
        contents[kStop] = "";
        CHECK(contents == failed.Contents());
        CHECK(stopped.NoneHeld());
    }
}

TEST_CASE("with files in flight, the files that a rename wrote after the entry it failed or was "
          "stopped at are put back byte for byte before it returns, and named in its outcome")
{
    // Entries 41 and 44 hold other names; ahead are written ahead of entry 40 by other
    // workers, and Escape at 40 finds 40 itself written by its run's worker.
    constexpr int kAt = 40;
    const std::array<int, 3> ahead = WrittenAhead(kAt);
    struct TCase {
        const char *name;
        TFault fault;
        bool stop;
    };
    const TCase cases[] = {
        {"a missing file", TFault::Missing, false},
        {"a file renamed since the listing", TFault::Changed, false},
        {"Escape", TFault::None, true},
    };
    for (const TCase &test : cases) {
        CAPTURE(test.name);
        TRun inTurn(true, test.fault, kAt);
        TRun inFlight(true, test.fault, kAt);
        const std::vector<std::string> before = inFlight.Contents();
        inFlight.Age();
        TRenameHistory turnHistory, flightHistory;
        TAtEntry turnMonitor(kAt, [&] { return !test.stop; });
        bool awaited = false;
        TAtEntry flightMonitor(kAt, [&] {
            awaited = AwaitWritesAhead(inFlight, {ahead[0], ahead[1], ahead[2]});
            return !test.stop;
        });
        inTurn.Pass(true, TFileOverlap::Never, &turnMonitor, &turnHistory);
        inFlight.Pass(true, TFileOverlap::Always, &flightMonitor, &flightHistory);

        REQUIRE(awaited);
        CHECK(inFlight.message == inTurn.message);
        CHECK(inFlight.message.empty() == test.stop);
        CHECK(inFlight.Shown() == inTurn.Shown());
        CHECK(inFlight.Contents() == inTurn.Contents());
        CHECK(inFlight.NoneHeld());
        CHECK(flightMonitor.Stopped() == test.stop);
        CHECK(flightMonitor.Done() == turnMonitor.Done());
        // Written and put back, not left alone.
        CHECK(inFlight.WrittenSince(ahead[1]));
        CHECK(turnMonitor.NoteText() == kTakeBackNote);
        const TPassMonitor::TNote &note = flightMonitor.Note();
        CHECK(note.fileName == FileName(test.stop ? kAt : ahead[0]));
        CHECK(note.text.rfind(". ", 0) == 0);
        CHECK(note.text.find(" files written ahead were put back, the first ") !=
              std::string::npos);
        CHECK(note.tail == kTakeBackNote);

        // The history holds the files before the entry alone: taking the pass back leaves
        // every file as it was.
        TAtEntry undo(TPassMonitor::kNoEntry, [] { return true; });
        REQUIRE(RunUndoPass(inFlight.items, flightHistory, &undo));
        CHECK(undo.Done() == WrittenBefore(kAt));
        CHECK(undo.NoteText().empty());
        std::vector<std::string> restored = inFlight.Contents();
        if (test.fault == TFault::Changed)
            restored[kAt] = before[kAt];
        CHECK(restored == before);
        CHECK_FALSE(RunUndoPass(inFlight.items, flightHistory));
    }
}

TEST_CASE("with files in flight, a file written ahead of a failure that can't be put back keeps "
          "what it holds, its entry shows it, the outcome names it, and Ctrl+Z takes it back "
          "where it still holds the new name")
{
    constexpr int kAt = 40;
    const std::array<int, 3> ahead = WrittenAhead(kAt);
    const int theirsAt = ahead[1]; // someone else writes it between our write and the put-back
    const int heldAt = ahead[2];   // another program holds it open then
    TRun inTurn(true, TFault::Missing, kAt);
    TRun inFlight(true, TFault::Missing, kAt);
    const std::vector<std::string> before = inFlight.Contents();
    inFlight.Age();
    TRenameHistory history;
    const std::string heldPath = inFlight.dir / FileName(heldAt);
    std::optional<TFileStream> held;
    TAtEntry monitor(kAt, [&] {
        REQUIRE(AwaitWritesAhead(inFlight, {ahead[0], theirsAt, heldAt}));
        WriteAsSomeoneElse(inFlight.dir / FileName(theirsAt), "theirs");
        held.emplace(heldPath, TFileAccess::Read);
        return true;
    });
    inTurn.Pass(true, TFileOverlap::Never);
    inFlight.Pass(true, TFileOverlap::Always, &monitor, &history);
    held.reset();

    CHECK(inFlight.message == inTurn.message);
    std::vector<std::string> shown = inTurn.Shown();
    shown[theirsAt] = FileName(theirsAt) + " \\ theirs";
    shown[heldAt] = FileName(heldAt) + " \\ new";
    CHECK(inFlight.Shown() == shown);
    std::vector<std::string> contents = inFlight.Contents();
    CHECK(ReadRscName(inFlight.dir / FileName(theirsAt)) == "theirs");
    CHECK(contents[heldAt] == WithStoredName(before[heldAt], "new"));
    std::vector<std::string> others = inTurn.Contents();
    others[theirsAt] = contents[theirsAt];
    others[heldAt] = contents[heldAt];
    CHECK(contents == others);
    const TPassMonitor::TNote &note = monitor.Note();
    CHECK(note.text.find(" files written ahead were put back; 2 could not be, the first ") !=
          std::string::npos);
    CHECK(note.fileName == FileName(theirsAt));
    CHECK(note.tail == kTakeBackNote);

    // The history keeps both as written: the held one is taken back, the changed one left.
    TAtEntry undo(TPassMonitor::kNoEntry, [] { return true; });
    REQUIRE(RunUndoPass(inFlight.items, history, &undo));
    CHECK(undo.Done() == WrittenBefore(kAt) + 1);
    CHECK(undo.NoteText() == ". 1 file was changed since and left as it is: " + FileName(theirsAt));
    contents = inFlight.Contents();
    CHECK(ReadRscName(inFlight.dir / FileName(theirsAt)) == "theirs");
    contents[theirsAt] = before[theirsAt];
    contents[kAt] = before[kAt];
    CHECK(contents == before);
    CHECK(inFlight.items.Strings(heldAt) == FileName(heldAt) + " \\ " + RscNameOf(heldAt));
    CHECK(inFlight.items.Strings(theirsAt) == FileName(theirsAt) + " \\ theirs");
}
