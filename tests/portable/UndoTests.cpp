// Taking renames back and doing them again, over real directories: every file byte for byte
// as it was, only the files that the rename wrote, never one that someone else wrote since.

#include "Fixtures.h"
#include "SystemFixtures.h"

#include "mapfile/RscField.h"
#include "maplist/PassMonitor.h"
#include "maplist/Passes.h"
#include "maplist/RenameHistory.h"
#include "platform/FileItems.h"
#include "platform/Files.h"
#include "platform/Search.h"

#include <doctest/doctest.h>

#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

using TContents = std::map<std::string, std::string>;

// A directory of map files with the list that a window would show of it.
class TUndoDirectory {
public:
    // Lets tests reach a file behind the list's back, to read it, change it or hold it open.
    std::string PathOf(std::string_view name) const { return dir_ / name; }
    const std::string &Path() const { return dir_.Path(); }

    // Writes the file only. The list doesn't know of it until Enter runs, so each test adds its
    // files first and enters afterwards.
    void Add(const std::string &name, std::string_view field, std::size_t size = 1024) {
        MakeMap(PathOf(name), field, size);
    }

    // Lists and decorates the directory anew, as entering it does.
    void Enter() {
        items.Assign(Path(), FindFiles(Path(), "*.map;*.sit"));
        RunDecorationPass(items);
    }

    // Reads the files themselves, not the list, so it also sees changes that the list has not
    // picked up. Two results compare equal only when the same names hold the same bytes.
    TContents Contents() const {
        TContents contents;
        for (const std::string &name : FindFiles(Path(), "*.map;*.sit"))
            contents[name] = ReadWholeFile(PathOf(name));
        return contents;
    }

    // Gives the list's lines as they stand, without touching the disk. Compared apart from
    // Contents, they show whether a pass kept the list in step with what it wrote.
    std::vector<std::string> Shown() const {
        std::vector<std::string> shown;
        for (std::size_t i = 0; i < items.Count(); ++i)
            shown.push_back(items.Strings(i));
        return shown;
    }

    TFileItems items;

private:
    TTempDirectory dir_;
};

// Stops a pass before the file after stopAfter files have been handled, and keeps its note.
class TStopAfter final : public TPassMonitor {
public:
    // The default is a count that the passes here don't reach, so such a monitor stops nothing and
    // only records what the pass did.
    explicit TStopAfter(std::size_t stopAfter = TPassMonitor::kNoEntry)
        : TPassMonitor(std::chrono::nanoseconds(0), std::chrono::nanoseconds(0), 1)
        , stopAfter_(stopAfter) {}

protected:
    // With stopAfter 2 this answers true at 0 and 1 files done and false at 2, so two files are
    // handled and the third is not begun.
    bool Turn() override { return Done() != stopAfter_; }

private:
    std::size_t stopAfter_;
};

// Joins the note's three parts. The result is empty only when all three are, which is how the
// tests check that a pass had nothing to report.
std::string NoteOf(const TPassMonitor &monitor) {
    return monitor.Note().text + monitor.Note().fileName + monitor.Note().tail;
}

// The zero is added as a char because one inside a literal would end the text there. "ab" gives
// seven bytes: ab.rsc and the zero.
std::string FieldOf(std::string_view name) {
    return std::string(name) + ".rsc" + '\0';
}

} // namespace

TEST_CASE("a rename taken back, done again and taken back again leaves every file as it was") {
    struct TCase {
        const char *what;
        std::string field; // at offset 288, over filler bytes
        std::size_t size;
        const char *newName;
    };
    // Fills the whole length of the field, so no zero byte ends the old name within it.
    const std::string noZero(kRscFieldLength, 'q');
    // The table below keeps only the pointer from c_str(), so this string has to outlive it.
    const std::string longest(kMaxRscNameLength, 'n');
    // The sizes are chosen around offset 288. A file of 292 bytes holds four bytes of the field,
    // "ab.r". The 17-letter name takes 22 bytes with ".rsc" and the zero, so it would reach 310 in
    // a file of 300. Undo must then restore the file's length as well as its bytes.
    const TCase cases[] = {
        {"an ordinary field, a shorter name", FieldOf("abcdef"), 1024, "ab"},
        {"an ordinary field, a longer name", FieldOf("ab"), 1024, "abcdefghijkl"},
        {"no zero byte in the bytes read", noZero, 1024, "abc"},
        {"a file shorter than the field's offset", "", 100, "abc"},
        {"a file that ends at the field's offset", "", 288, "abc"},
        {"a file ending inside the field", FieldOf("ab").substr(0, 4), 292, "abcdef"},
        {"a file ending inside the new name's stored form", FieldOf("abcdefgh"), 300,
         "abcdefghijklmnopq"},
        {"a file between the field and its end, written shorter", FieldOf("abcdefgh"), 350, "x"},
        {"the longest name", FieldOf("ab"), 1024, longest.c_str()},
    };
    for (const TCase &test : cases) {
        const std::string what = test.what;
        CAPTURE(what);
        TUndoDirectory dir;
        dir.Add("a.map", test.field, test.size);
        dir.Add("b.map", FieldOf("other"));
        dir.Enter();
        const TContents before = dir.Contents();
        const std::vector<std::string> shownBefore = dir.Shown();
        TRenameHistory history;

        RunRenamePass(dir.items, "", test.newName, nullptr, &history);
        const TContents renamed = dir.Contents();
        // Without this the undo checks below would also pass for a rename that wrote nothing.
        REQUIRE(renamed != before);

        TStopAfter undo;
        REQUIRE(RunUndoPass(dir.items, history, &undo));
        CHECK(undo.Done() == 2);
        CHECK(NoteOf(undo).empty());
        CHECK(dir.Contents() == before);
        CHECK(dir.Shown() == shownBefore);
        // Each undo uses up one rename. A false result says that this directory has none left to
        // take back.
        CHECK_FALSE(RunUndoPass(dir.items, history));

        // The redo must give the same bytes as the first run, and afterwards nothing is left to do
        // again.
        REQUIRE(RunRedoPass(dir.items, history));
        CHECK(dir.Contents() == renamed);
        CHECK(dir.items.RscName(0) == test.newName);
        CHECK_FALSE(RunRedoPass(dir.items, history));

        // A rename done again has to be as undoable as a new one, with the old bytes still known
        // to the history.
        REQUIRE(RunUndoPass(dir.items, history));
        CHECK(dir.Contents() == before);
    }
}

TEST_CASE("a rename stopped part-way is taken back in exactly the files it wrote") {
    enum class TStop { Escape, Failure };
    for (TStop stop : {TStop::Escape, TStop::Failure}) {
        CAPTURE(stop == TStop::Escape ? "stopped by the user" : "a failure at the third file");
        TUndoDirectory dir;
        for (const char *name : {"1.map", "2.map", "3.map", "4.map", "5.map"})
            dir.Add(name, FieldOf("old"));
        dir.Enter();
        const TContents before = dir.Contents();
        TRenameHistory history;
        // Both ways of stopping leave 1.map and 2.map written and the rest untouched: the monitor
        // refuses the third file, or opening the third file fails.
        if (stop == TStop::Escape) {
            TStopAfter monitor(2);
            RunRenamePass(dir.items, "old", "new", &monitor, &history);
            CHECK(monitor.Stopped());
        } else {
            const std::string third = dir.PathOf("3.map");
            // The stream must stay open while the pass runs, since it is what makes opening 3.map
            // fail. It closes at the end of this block, before the directory is read again.
            const TFileStream held(third, TFileAccess::Read);
            CHECK_THROWS_AS(RunRenamePass(dir.items, "old", "new", nullptr, &history), EFOpenError);
        }
        // Taken before 4.map is changed by hand, so it shows the stopped rename's work alone.
        TContents renamed = dir.Contents();
        CHECK(renamed["2.map"] != before.at("2.map"));
        CHECK(renamed["3.map"] == before.at("3.map"));

        // The files after the stop are changed by hand: the undo never looks at them.
        WriteWholeFile(dir.PathOf("4.map"), MapBytes(FieldOf("someone else's")));
        TStopAfter undo;
        REQUIRE(RunUndoPass(dir.items, history, &undo));
        // The history holds only the two files written, so the change in 4.map is neither counted
        // nor mentioned in the note.
        CHECK(undo.Done() == 2);
        CHECK(NoteOf(undo).empty());
        TContents expected = before;
        expected["4.map"] = MapBytes(FieldOf("someone else's"));
        CHECK(dir.Contents() == expected);
        // 4.map still shows "old" although the file now holds another name: the undo doesn't
        // refresh entries outside its pass, and Enter is not called again.
        CHECK(dir.Shown() == std::vector<std::string>{"1.map \\ old", "2.map \\ old",
                                                      "3.map \\ old", "4.map \\ old",
                                                      "5.map \\ old"});
    }
}

TEST_CASE("a file changed or replaced since the rename is left as it is and named; the others are restored") {
    TUndoDirectory dir;
    for (const char *name : {"a.map", "b.map", "c.map", "d.map"})
        dir.Add(name, FieldOf("old"));
    dir.Enter();
    const TContents before = dir.Contents();
    TRenameHistory history;
    RunRenamePass(dir.items, "old", "new", nullptr, &history);

    // Another program stores a name of its own in b, and one of the same length in d.
    const std::string theirs = WithStoredName(ReadWholeFile(dir.PathOf("b.map")), "theirs");
    WriteWholeFile(dir.PathOf("b.map"), theirs);
    // "wen" is as long as "new", so the file's size and the name's length are unchanged. Only
    // comparing the bytes tells it from the rename's own result.
    const std::string same = WithStoredName(ReadWholeFile(dir.PathOf("d.map")), "wen");
    WriteWholeFile(dir.PathOf("d.map"), same);
    // And puts a copy of c, byte for byte as the rename left it, in c's place.
    const std::string copied = ReadWholeFile(dir.PathOf("c.map"));
    WriteWholeFile(dir.PathOf("c.copy"), copied);
    // The move replaces c.map with a different file of equal contents. Comparing bytes can't tell
    // the two apart, so the undo has to notice the replacement by other means.
    std::filesystem::rename(FsPath(dir.PathOf("c.copy")), FsPath(dir.PathOf("c.map")));

    TStopAfter undo;
    REQUIRE(RunUndoPass(dir.items, history, &undo));
    CHECK(undo.Finished());
    // Done counts the files restored, not those looked at: of four files three are skipped, which
    // leaves one. The pass still counts as finished.
    CHECK(undo.Done() == 1);
    CHECK(NoteOf(undo) == ". 3 files were changed since and left as they are, the first b.map");
    const TContents now = dir.Contents();
    CHECK(now.at("a.map") == before.at("a.map"));
    CHECK(now.at("b.map") == theirs);
    CHECK(now.at("c.map") == copied);
    CHECK(now.at("d.map") == same);
    // Skipped files keep the line they had. b.map shows "new", though the file holds "theirs",
    // because the undo didn't read the name anew.
    CHECK(dir.Shown() ==
          std::vector<std::string>{"a.map \\ old", "b.map \\ new", "c.map \\ new", "d.map \\ new"});

    // Done again: only the files that were taken back.
    REQUIRE(RunRedoPass(dir.items, history));
    // Files that the undo skipped are not part of the redo either, so the foreign contents survive
    // both directions.
    CHECK(ReadWholeFile(dir.PathOf("b.map")) == theirs);
    CHECK(ReadWholeFile(dir.PathOf("c.map")) == copied);
    CHECK(ReadRscName(dir.PathOf("a.map")) == "new");
}

TEST_CASE("an undo stopped at a file that can't be opened goes on from there the next time") {
    TUndoDirectory dir;
    for (const char *name : {"1.map", "2.map", "3.map", "4.map"})
        dir.Add(name, FieldOf("old"));
    dir.Enter();
    const TContents before = dir.Contents();
    TRenameHistory history;
    RunRenamePass(dir.items, "old", "new", nullptr, &history);
    const TContents renamed = dir.Contents();
    {
        const std::string third = dir.PathOf("3.map");
        const TFileStream held(third, TFileAccess::Read);
        TStopAfter undo;
        // The failure leaves the pass as an exception, whose text must name the file. The monitor
        // then still points at the entry that failed, index 2 for 3.map.
        const std::string message = MessageOf([&] { RunUndoPass(dir.items, history, &undo); });
        CHECK(message == OpenFailureText(dir.PathOf("3.map"), TOpenFailure::HeldOpen));
        CHECK(undo.Entry() == 2);
    }
    // The undo works from the first file on and keeps what it has done: 1.map and 2.map are
    // restored, 3.map and 4.map still hold the new name.
    TContents expected = renamed;
    expected["1.map"] = before.at("1.map");
    expected["2.map"] = before.at("2.map");
    CHECK(dir.Contents() == expected);
    CHECK(dir.Shown() ==
          std::vector<std::string>{"1.map \\ old", "2.map \\ old", "3.map \\ new", "4.map \\ new"});

    TStopAfter resumed;
    REQUIRE(RunUndoPass(dir.items, history, &resumed));
    // Only the two files still to be restored count now, so the second run doesn't look at 1.map
    // and 2.map as changed files.
    CHECK(resumed.Total() == 2);
    CHECK(resumed.Done() == 2);
    CHECK(dir.Contents() == before);
    CHECK_FALSE(RunUndoPass(dir.items, history));
}

TEST_CASE("renames in two directories are each taken back there, after moving between them") {
    TUndoDirectory first, second;
    for (TUndoDirectory *dir : {&first, &second}) {
        dir->Add("a.map", FieldOf("topo100"));
        dir->Add("b.map", FieldOf("topo50"));
        dir->Add("c.map", FieldOf("topo_old"));
        dir->Enter();
    }
    const TContents firstBefore = first.Contents(), secondBefore = second.Contents();
    // One history serves both directories. The path of the list passed in decides whose renames
    // are meant.
    TRenameHistory history;
    // Two renames in the first: the second is taken back first.
    RunRenamePass(first.items, "topo", "x", nullptr, &history);
    RunRenamePass(first.items, "x", "y", nullptr, &history);
    RunRenamePass(second.items, "topo5", "z", nullptr, &history);

    // Back to the first directory: entering it reads the names anew.
    first.Enter();
    // The newest rename of all is the one in the second directory, but this takes back x to y, the
    // newest in the first. It also works on entries that Enter has just rebuilt.
    REQUIRE(RunUndoPass(first.items, history));
    CHECK(first.Shown() == std::vector<std::string>{"a.map \\ x", "b.map \\ x", "c.map \\ x"});
    REQUIRE(RunUndoPass(first.items, history));
    CHECK(first.Contents() == firstBefore);
    CHECK(first.Shown() ==
          std::vector<std::string>{"a.map \\ topo100", "b.map \\ topo50", "c.map \\ topo_old"});
    // The first directory has nothing left, and the second's rename must not be taken in its
    // place.
    CHECK_FALSE(RunUndoPass(first.items, history));
    CHECK(second.Contents() != secondBefore);

    second.Enter();
    REQUIRE(RunUndoPass(second.items, history));
    CHECK(second.Contents() == secondBefore);

    // Done again in order, and a new rename forgets what was taken back after it.
    REQUIRE(RunRedoPass(first.items, history));
    // The rename taken back last is done again first: topo to x, while x to y still waits.
    CHECK(first.Shown() == std::vector<std::string>{"a.map \\ x", "b.map \\ x", "c.map \\ x"});
    // Starts from the state after topo to x, so x to y no longer follows from it and is dropped
    // from what can be done again.
    RunRenamePass(first.items, "x", "w", nullptr, &history);
    CHECK_FALSE(RunRedoPass(first.items, history));
    REQUIRE(RunUndoPass(first.items, history));
    // Two steps remain to be taken back, x to w and before it topo to x.
    REQUIRE(RunUndoPass(first.items, history));
    CHECK(first.Contents() == firstBefore);
}

TEST_CASE("a rename whose write was cut short is finished by the next press, or taken back") {
    // The file holds the new name's first k bytes and the old field's from k on, as a write
    // that failed part-way leaves it, and the pass noted it as not ended well.
    struct TNames {
        const char *what;
        const char *oldName;
        const char *newName;
    };
    const TNames names[] = {
        {"a shorter new name", "abcdef", "xy"},
        {"a new name as long", "abcdef", "uvwxyz"},
        {"a longer new name", "ab", "longername"},
    };
    enum class TThen { PressAgain, TakeBack };
    for (const TNames &test : names) {
        const std::string stored = FieldOf(test.newName);
        // Tries each point at which the write could break off. "xy" is stored in seven bytes, so k
        // runs from 1 to 6; 0 would be an untouched field and 7 a complete write.
        for (std::size_t k = 1; k < stored.size(); ++k) {
            for (TThen then : {TThen::PressAgain, TThen::TakeBack}) {
                const std::string what = test.what;
                CAPTURE(what);
                CAPTURE(k);
                CAPTURE(then == TThen::PressAgain ? "pressed again" : "taken back");
                TUndoDirectory dir;
                dir.Add("a.map", FieldOf(test.oldName));
                dir.Add("b.map", FieldOf(test.oldName));
                dir.Enter();
                const TContents before = dir.Contents();
                TRenameHistory history;
                RunRenamePass(dir.items, test.oldName, test.newName, nullptr, &history);
                const TContents renamed = dir.Contents();

                std::string torn = before.at("b.map");
                // Puts k bytes in place of k, so the file keeps its length. With "xy" over
                // "abcdef" and k at 1 the field reads xbcdef.rsc.
                torn.replace(kRscFieldOffset, k, stored.substr(0, k));
                WriteWholeFile(dir.PathOf("b.map"), torn);
                // The list goes back to the old name, as after a write that never ended. The next
                // press looks for that name and so finds this entry.
                dir.items.Decorate(1, test.oldName);
                // Marks entry 1 of the newest rename as begun but not ended, which lets a later
                // pass treat the mixed bytes as its own half-done work.
                history.ToTakeBack(dir.Path())->BeginWrite(1);

                if (then == TThen::PressAgain) {
                    RunRenamePass(dir.items, test.oldName, test.newName, nullptr, &history);
                    CHECK(dir.Contents() == renamed);
                    // And that press is taken back to what it found, then the first to the start.
                    REQUIRE(RunUndoPass(dir.items, history));
                    // The second press is a rename of its own in the history, so taking it back
                    // gives the torn bytes it started from, not the old name.
                    CHECK(ReadWholeFile(dir.PathOf("b.map")) == torn);
                }
                // Reached with the torn field on disk in both branches, so this undo must accept
                // mixed bytes and still restore the whole old field.
                REQUIRE(RunUndoPass(dir.items, history));
                CHECK(dir.Contents() == before);
            }
        }
    }
}

TEST_CASE("doing a rename again that a failed write cut short is finished by Ctrl+Y") {
    // Doing it again wrote the files before the torn one and stopped at its write, which left
    // the new name's first bytes over the old field; the files after it are still taken back.
    const std::string oldField = FieldOf("abcdef"), newField = FieldOf("xy");
    const std::string names[] = {"a.map", "b.map", "c.map"};
    for (std::size_t tornFile : {1, 2}) {
        CAPTURE(tornFile);
        TUndoDirectory dir;
        for (const std::string &name : names)
            dir.Add(name, oldField);
        dir.Enter();
        const TContents before = dir.Contents();
        TRenameHistory history;
        RunRenamePass(dir.items, "abcdef", "xy", nullptr, &history);
        const TContents renamed = dir.Contents();
        REQUIRE(RunUndoPass(dir.items, history));
        TStopAfter stop(tornFile);
        // True although the monitor stops the pass early: the result tells that there was a rename
        // to do again, not that it ran to its end.
        REQUIRE(RunRedoPass(dir.items, history, &stop));

        std::string torn = before.at(names[tornFile]);
        // Only the first byte is new, so the field reads xbcdef.rsc.
        torn.replace(kRscFieldOffset, 1, newField.substr(0, 1));
        WriteWholeFile(dir.PathOf(names[tornFile]), torn);
        // The stopped redo is still the pass to do again, because files of it remain.
        TRenamePass *pass = history.ToDoAgain(dir.Path());
        REQUIRE(pass != nullptr);
        // The write that broke off belongs to doing again, hence the second argument, which the
        // torn first rename above goes without.
        pass->BeginWrite(tornFile, true);
        history.Settle(dir.Path());

        REQUIRE(RunRedoPass(dir.items, history));
        CHECK(dir.Contents() == renamed);
        CHECK(dir.Shown() == std::vector<std::string>{"a.map \\ xy", "b.map \\ xy", "c.map \\ xy"});
        CHECK_FALSE(RunRedoPass(dir.items, history));
        // The stopped redo and the one that finished it count as one rename, so a single undo
        // restores all three files.
        REQUIRE(RunUndoPass(dir.items, history));
        CHECK(dir.Contents() == before);
    }
}

TEST_CASE("a torn field that no write of ours could leave is not taken for ours") {
    const std::string kept = FieldOf("abcdef"), stored = FieldOf("xy");
    // A write covers only as many bytes as the new form has: the seven of "xy.rsc" with its zero
    // replace "abcdef.", and the rest of the old field stays behind them.
    const std::string replaced = kept.substr(0, stored.size());
    const TFieldChange change{replaced, stored, 1024};
    struct TCase {
        const char *what;
        std::string held;
        bool ours;
    };
    // A write that broke off leaves one side's bytes up to some point and the other's after it.
    // "xb.def" takes each byte from one of the two sides, but goes from new to old and back to
    // new, which no single write leaves.
    const TCase cases[] = {
        {"as before", kept, true},
        {"as written", stored + kept.substr(stored.size()), true},
        {"the new name's first two bytes", "xy" + kept.substr(2), true},
        {"the old name's first two bytes over the new",
         "ab" + stored.substr(2) + kept.substr(stored.size()), true},
        {"a byte of neither", "xz" + kept.substr(2), false},
        {"the new name's bytes apart", "x" + kept.substr(1, 1) + "." + kept.substr(3), false},
        {"cut short", stored.substr(0, 3), false},
    };
    for (const TCase &test : cases) {
        const std::string what = test.what;
        CAPTURE(what);
        CHECK(HoldsPartOf(test.held, change) == test.ours);
    }
}
