// The decoration and rename passes over a real directory, listed by the system's search.

#include "ChangeRecorder.h"
#include "Fixtures.h"
#include "SystemFixtures.h"

#include "mapfile/RscField.h"
#include "maplist/PassMonitor.h"
#include "maplist/Passes.h"
#include "maplist/RenameMatch.h"
#include "platform/Errors.h"
#include "platform/FileItems.h"
#include "platform/Files.h"
#include "platform/Search.h"

#include <doctest/doctest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

// Both masks travel in one string, split by a semicolon, and yield one list. List and Contents
// share it, so a byte comparison covers the files a pass could have touched.
const std::string kMapMasks = "*.map;*.sit";

using TNames = std::vector<std::string>;
using TCalls = std::vector<std::string>;
using TContents = std::map<std::string, std::string>;

TNames Shown(const TFileItems &items)
{
    TNames shown;
    for (std::size_t i = 0; i < items.Count(); ++i)
        shown.push_back(items.Strings(i));
    return shown;
}

// A real directory of map files, listed the way the window lists it.
class TMapDirectory {
public:
    const std::string &Path() const { return dir_.Path(); }
    std::string PathOf(std::string_view name) const { return dir_ / name; }

    // Adding a name that is there already writes that file again. The test of names changed since
    // the listing relies on this to alter a field behind the list's back.
    std::string Add(const std::string &name, std::string_view rscName)
    {
        return MakeNamedMap(PathOf(name), rscName);
    }

    TFileItems List() const
    {
        TFileItems items;
        items.Assign(Path(), FindFiles(Path(), kMapMasks));
        return items;
    }

    // The pass runs before a caller can set a listener on the result, so a recorder set afterwards
    // hears nothing of this decoration, only of the pass under test.
    TFileItems ListDecorated() const
    {
        TFileItems items = List();
        RunDecorationPass(items);
        return items;
    }

    // Every listed file's bytes, by file name.
    TContents Contents() const
    {
        // The file names are the keys, so comparing two of these maps also notices a file that
        // appeared or went, not just changed bytes.
        TContents contents;
        for (const std::string &name : FindFiles(Path(), kMapMasks))
            contents[name] = ReadWholeFile(PathOf(name));
        return contents;
    }

private:
    TTempDirectory dir_;
};

// Rsc names chosen around the old name "abc". In "\\ abc" the match begins inside the
// separator: the entry's text after its file name is " \\ \\ abc".
const std::vector<std::pair<std::string, std::string>> kRenameFiles = {
    {"1.map", "abc"}, {"2.map", "abcd"}, {"3.map", "abc_1"},    {"4.map", "xabc"},
    {"5.map", "ABC"}, {"6.map", ""},     {"7.map", "q \\ abc"}, {"8.map", "\\ abc"},
};

// Turns before every file, stops before entry stopAt, and writes down what it was told.
class TStoppingMonitor final : public TPassMonitor {
public:
    // stopAt is an index into the list, not a number of files done. The two differ in a rename,
    // which passes over entries that don't match. An index past the end, such as size_t(-1), lets
    // the pass run through.
    explicit TStoppingMonitor(std::size_t stopAt)
        : TPassMonitor(std::chrono::nanoseconds(0), std::chrono::nanoseconds(0), 1)
        , stopAt_(stopAt)
    {
    }

    TNames turns; // "entry/done of total" at each turn

protected:
    bool Turn() override
    {
        // The line is written down before the decision, so the turn that stops the pass is the
        // last one in turns.
        turns.push_back(std::to_string(Entry()) + "/" + std::to_string(Done()) + " of " +
                        std::to_string(Total()));
        return Entry() != stopAt_;
    }

private:
    std::size_t stopAt_;
};

// What keeps a pass from opening a file: the file gone, another stream holding it, or (for
// writing) its being read-only.
enum class TBlock { Removed, HeldOpen, ReadOnly };

const char *BlockName(TBlock block)
{
    switch (block) {
    case TBlock::Removed:
        return "removed";
    case TBlock::HeldOpen:
        return "held open";
    case TBlock::ReadOnly:
        return "read-only";
    }
    // Reached only by a value outside the enumeration; it gives the function a result on every
    // path.
    return "?";
}

// Pairs each block with the failure whose text the pass should raise, so that the tests can build
// the expected message with OpenFailureText.
TOpenFailure FailureOf(TBlock block)
{
    switch (block) {
    case TBlock::Removed:
        return TOpenFailure::Missing;
    case TBlock::HeldOpen:
        return TOpenFailure::HeldOpen;
    case TBlock::ReadOnly:
        return TOpenFailure::ReadOnly;
    }
    return TOpenFailure::Missing;
}

// Blocks the file at path for as long as it lives, and then lets it be as it was.
class TBlocked {
public:
    // The bytes are read in the initialiser list, before the switch takes effect: once the file is
    // removed there would be nothing left to save.
    TBlocked(const std::string &path, TBlock block)
        : path_(path)
        , block_(block)
        , bytes_(ReadWholeFile(path))
    {
        switch (block) {
        case TBlock::Removed:
            std::filesystem::remove(FsPath(path_));
            break;
        case TBlock::HeldOpen:
            // A stream opened just for reading is enough to keep out both passes, the one that
            // reads and the one that writes.
            held_ = std::make_unique<TFileStream>(path_, TFileAccess::Read);
            break;
        case TBlock::ReadOnly:
            SetReadOnly(path_, true);
            break;
        }
    }
    // Undoes what the constructor did. A removed file is created anew from the saved bytes, so it
    // has the same name and content but is a new file; that block is used with decoration, which
    // goes by the path.
    ~TBlocked()
    {
        held_.reset();
        if (block_ == TBlock::Removed)
            WriteWholeFile(path_, bytes_);
        if (block_ == TBlock::ReadOnly)
            SetReadOnly(path_, false);
    }
    // A copy would undo the same block a second time, perhaps after the test had gone on to change
    // the file.
    TBlocked(const TBlocked &) = delete;
    TBlocked &operator=(const TBlocked &) = delete;

private:
    std::string path_;
    TBlock block_;
    std::string bytes_;
    std::unique_ptr<TFileStream> held_;
};

} // namespace

TEST_CASE("decoration shows each listed file's Rsc name, in the list's order")
{
    TMapDirectory dir;
    dir.Add("b.sit", "bee");
    dir.Add("A.map", "alpha");
    dir.Add("c.MAP", "");
    MakeMap(dir.PathOf("d.map"), std::string(127, '\0'));
    // Neither "e.map" nor "f.map" shows the name it was given here. Their entries end right after
    // the separator, just like that of "c.MAP", whose name is empty; such files don't stop the
    // pass.
    MakeNamedMap(dir.PathOf("e.map"), "cut off", 288);
    MakeNamedMap(dir.PathOf("f.map"), "cut off", 100);
    MakeMap(dir.PathOf("short.map"), "", 200);
    MakeNamedMap(dir.PathOf("notes.txt"), "not a map");
    // A directory whose name fits the mask: the listing below must leave it out, as it does
    // "notes.txt", which no mask fits.
    MakeDirectory(dir.PathOf("x.map"));
    const TContents before = dir.Contents();
    // Counted before the pass and again after it, so that a stream left open by the pass shows up
    // as a difference.
    const int files = OpenFileCount();

    TFileItems items = dir.List();
    CHECK(Shown(items) == TNames{"A.map", "b.sit", "c.MAP", "d.map", "e.map", "f.map",
                                 "short.map"});
    TChangeRecorder recorder;
    // Set after the listing, so the recorder hears the pass alone and not the assignment of the
    // names.
    items.SetListener(&recorder);
    RunDecorationPass(items);

    CHECK(Shown(items) == TNames{"A.map \\ alpha", "b.sit \\ bee", "c.MAP \\ ", "d.map \\ ",
                                 "e.map \\ ", "f.map \\ ", "short.map \\ "});
    // Seven entries make one report, and both ends of its range are included: 0-6, not seven calls
    // and not 0-7.
    CHECK(recorder.calls == TCalls{"changed 0-6"});
    CHECK(dir.Contents() == before);
    CHECK(OpenFileCount() == files);

    // A directory without map files lists nothing, and the pass has nothing to do.
    TMapDirectory empty;
    MakeNamedMap(empty.PathOf("readme.txt"), "x");
    TFileItems none = empty.List();
    TChangeRecorder noneRecorder;
    none.SetListener(&noneRecorder);
    RunDecorationPass(none);
    CHECK(none.Count() == 0);
    CHECK(noneRecorder.calls.empty());
}

TEST_CASE("a file that can't be opened stops decoration at its entry")
{
    // Read-only is left out here, since that block concerns writing and decoration only reads.
    for (const TBlock block : {TBlock::Removed, TBlock::HeldOpen}) {
        CAPTURE(BlockName(block));
        TMapDirectory dir;
        for (const char *name : {"1.map", "2.map", "3.map", "4.map", "5.map"})
            dir.Add(name, std::string("rsc") + name[0]);
        TFileItems items = dir.List();
        TChangeRecorder recorder;
        items.SetListener(&recorder);
        const int files = OpenFileCount();
        const std::string blocked = dir.PathOf("3.map");

        // The inner braces end the block before the checks. Otherwise the stream it holds would
        // count among the open files, and the second pass below would fail at the same entry.
        std::string message;
        {
            const TBlocked blocking(blocked, block);
            message = MessageOf([&] { RunDecorationPass(items); });
        }

        CHECK(message == OpenFailureText(blocked, FailureOf(block)));
        CHECK(Shown(items) == TNames{"1.map \\ rsc1", "2.map \\ rsc2", "3.map", "4.map", "5.map"});
        for (std::size_t i = 2; i < 5; ++i)
            CHECK_FALSE(items.IsDecorated(i));
        // The entries done before the failure are reported even though the pass ends in an
        // exception. The range stops at entry 1, the last one decorated, so a listener redraws
        // just what changed.
        CHECK(recorder.calls == TCalls{"changed 0-1"});
        CHECK(OpenFileCount() == files);

        // The list goes on working once the file can be opened again.
        RunDecorationPass(items);
        CHECK(items.Strings(4) == "5.map \\ rsc5");
    }
}

TEST_CASE("a rename writes the files whose entries start with the old name, and only those")
{
    struct Case {
        const char *what;
        std::string oldName;
        TNames written;
    };
    const TNames startingWithAbc{"1.map", "2.map", "3.map", "7.map", "8.map"};
    const TNames every{"1.map", "2.map", "3.map", "4.map", "5.map", "6.map", "7.map", "8.map"};
    // Blanks around the old name are dropped before matching, so a blank old name acts as an empty
    // one. That matches every decorated entry, "6.map" with its empty name included.
    const Case cases[] = {
        {"prefix", "abc", startingWithAbc},
        {"blanks around the old name", " \t abc  ", startingWithAbc},
        {"empty old name", "", every},
        {"blank old name", "  \t ", every},
        {"case counts", "ABC", {"5.map"}},
        {"whole name", "xabc", {"4.map"}},
        {"inside a name is no match", "bc", {}},
        {"longer than every name", "abcde", {}},
        {"separator in the old name", "q \\ ab", {"7.map"}},
        {"backslash first in the old name", "\\ ab", {"8.map"}},
    };
    for (const Case &c : cases) {
        CAPTURE(c.what);
        TMapDirectory dir;
        for (const auto &[name, rscName] : kRenameFiles)
            dir.Add(name, rscName);
        TFileItems items = dir.ListDecorated();
        const TContents before = dir.Contents();

        // What the window previews before the button is pressed: exactly the files written.
        const TRenameMatch match(c.oldName);
        // Collected before the rename, because the rename changes the very texts that the match
        // looks at.
        TNames previewed;
        for (std::size_t i = 0; i < items.Count(); ++i)
            if (match.Matches(items, i))
                previewed.push_back(items.FileName(i));
        CHECK(previewed == c.written);
        const TMatchCount count = CountMatches(items, match);
        // The matching count depends on the old name, the decorated count doesn't: it is 8 in each
        // case, even where nothing matches.
        CHECK(count.matching == c.written.size());
        CHECK(count.decorated == kRenameFiles.size());

        RunRenamePass(items, c.oldName, "new");

        const TContents after = dir.Contents();
        for (std::size_t i = 0; i < kRenameFiles.size(); ++i) {
            const auto &[name, rscName] = kRenameFiles[i];
            CAPTURE(name);
            const bool changed =
                std::find(c.written.begin(), c.written.end(), name) != c.written.end();
            CHECK(items.FileName(i) == name);
            CHECK(items.Strings(i) == name + " \\ " + (changed ? "new" : rscName));
            // The expected bytes are made from the file's own earlier bytes with just the name
            // replaced, so a change anywhere else in the file is found too. An empty difference
            // means equal.
            CHECK(Difference(after.at(name), changed ? WithStoredName(before.at(name), "new")
                                                     : before.at(name)) == "");
        }
    }
}

// A tally told of the ranges that the passes and single changes report keeps the count that
// counting afresh gives, and counts afresh when the entries are others.
TEST_CASE("a tally follows the changes it is told of")
{
    TMapDirectory dir;
    for (const auto &[name, rscName] : kRenameFiles)
        dir.Add(name, rscName);
    TFileItems items = dir.List();
    const TRenameMatch match("abc");
    TMatchTally tally;
    // Nothing is decorated yet, so the tally starts at zero. From here on it is brought up to date
    // by the listener alone.
    tally.Recount(items, match);

    // A local struct can't use the function's variables, hence the pointers. They have to be set
    // before the listener is, since a report would follow them at once.
    struct TForward final : TFileItems::Listener {
        TFileItems *items = nullptr;
        const TRenameMatch *match = nullptr;
        TMatchTally *tally = nullptr;
        void ItemsReset() override { tally->Update(*items, *match, 0, items->Count()); }
        void ItemsChanged(std::size_t first, std::size_t last) override
        {
            // The listener's range includes its last entry, while Update takes the end as one past
            // it, as the call with Count() in ItemsReset shows. A report of 0-7 becomes Update(0,
            // 8); without the + 1 the last changed entry would keep its old count.
            tally->Update(*items, *match, first, last + 1);
        }
    } forward;
    forward.items = &items;
    forward.match = &match;
    forward.tally = &tally;
    items.SetListener(&forward);

    const auto agrees = [&] {
        const TMatchCount fresh = CountMatches(items, match);
        return tally.Count().matching == fresh.matching &&
               tally.Count().decorated == fresh.decorated;
    };
    CHECK(agrees());
    RunDecorationPass(items);
    // These are files 1, 2, 3, 7 and 8, the same five that the rename test lists for "abc".
    CHECK(tally.Count().matching == 5);
    CHECK(agrees());
    // Only "2.map" holds "abcd". It becomes "zzz" and drops out, which leaves 4 of the 5.
    RunRenamePass(items, "abcd", "zzz");
    CHECK(tally.Count().matching == 4);
    CHECK(agrees());
    // The empty old name takes in all eight entries, and their new name is the one being counted,
    // so entries that didn't match before now do.
    RunRenamePass(items, "", "abc");
    CHECK(tally.Count().matching == kRenameFiles.size());
    CHECK(agrees());
    // A single change outside any pass: entry 4 is "5.map", and the count goes from 8 to 7.
    items.Decorate(4, "other");
    CHECK(tally.Count().matching == kRenameFiles.size() - 1);
    CHECK(agrees());
    // New entries come without Rsc names, so the decorated count falls to 0, although two of the
    // file names are the same as before.
    items.Assign(dir.Path(), {"1.map", "2.map"});
    CHECK(tally.Count().decorated == 0);
    CHECK(agrees());
}

TEST_CASE("a rename stores the new name trimmed and shows it as typed")
{
    TMapDirectory dir;
    dir.Add("a.map", "old");
    dir.Add("b.sit", "old");
    const TContents before = dir.Contents();
    TFileItems items = dir.ListDecorated();

    RunRenamePass(items, "old", " new\t");
    CHECK(Shown(items) == TNames{"a.map \\  new\t", "b.sit \\  new\t"});
    const TContents stored = dir.Contents();
    CHECK(Difference(stored.at("a.map"), WithStoredName(before.at("a.map"), "new")) == "");
    CHECK(Difference(stored.at("b.sit"), WithStoredName(before.at("b.sit"), "new")) == "");

    // The entries still show the blank, so "new" finds nothing until the files are read again.
    RunRenamePass(items, "new", "later");
    CHECK(dir.Contents() == stored);
    CHECK(Shown(items) == TNames{"a.map \\  new\t", "b.sit \\  new\t"});

    // Reading the directory again replaces the typed text by what the files hold, and from then on
    // "new" matches.
    items = dir.ListDecorated();
    CHECK(Shown(items) == TNames{"a.map \\ new", "b.sit \\ new"});
    RunRenamePass(items, "new", "later");
    CHECK(Difference(ReadWholeFile(dir.PathOf("b.sit")),
                     WithStoredName(before.at("b.sit"), "later")) == "");
}

TEST_CASE("a name shown with its blanks still matches the file, which holds it trimmed")
{
    TMapDirectory dir;
    dir.Add("a.map", "abc");
    TFileItems items = dir.ListDecorated();
    // The entry now shows "  mid" with a tab after it, while the file holds "mid". Before writing,
    // the next rename compares the file with the entry, and has to trim the shown name for that,
    // or it would take its own earlier work for someone else's change.
    RunRenamePass(items, "abc", "  mid\t");
    // An empty old name is used because "mid" would not match: the entry has blanks between the
    // separator and the name.
    RunRenamePass(items, "", "last");
    CHECK(ReadRscName(dir.PathOf("a.map")) == "last");
    CHECK(Shown(items) == TNames{"a.map \\ last"});
}

TEST_CASE("a rename run twice writes the same bytes")
{
    TMapDirectory dir;
    dir.Add("a.map", "map");
    // The whole name is replaced, not just the part that matched: "mapx" becomes "map2", not
    // "map2x".
    dir.Add("b.sit", "mapx");
    TFileItems items = dir.ListDecorated();

    RunRenamePass(items, "map", "map2");
    const TContents once = dir.Contents();
    const TNames shownOnce = Shown(items);
    // "map2" starts with "map" too, so the second run matches both files again. If it replaced
    // only the matching start, they would end up as "map22".
    RunRenamePass(items, "map", "map2");

    CHECK(dir.Contents() == once);
    CHECK(Shown(items) == shownOnce);
    CHECK(ReadRscName(dir.PathOf("b.sit")) == "map2");
}

TEST_CASE("a rename to an empty name stores the suffix alone")
{
    TMapDirectory dir;
    dir.Add("a.map", "abc");
    const TContents before = dir.Contents();
    TFileItems items = dir.ListDecorated();

    RunRenamePass(items, "abc", "");
    CHECK(Shown(items) == TNames{"a.map \\ "});
    CHECK(Difference(ReadWholeFile(dir.PathOf("a.map")), WithStoredName(before.at("a.map"), "")) ==
          "");
    // Listed afresh, so this shows what the file gives back, not the text that the rename left in
    // the entry.
    CHECK(Shown(dir.ListDecorated()) == TNames{"a.map \\ "});
}

TEST_CASE("a new name that can't be stored is refused before any file is written")
{
    struct Case {
        const char *what;
        std::string newName;
        bool refused;
    };
    const std::string longest(kMaxRscNameLength, 'n');
    // The limit applies to the trimmed name, as the last case shows: its blanks make it longer
    // than the limit, yet it is stored. The zero byte needs the explicit length 3, since a plain
    // literal would end at "a". In "a\x01z" the "z" ends the hexadecimal escape.
    const Case cases[] = {
        {"one byte too long", longest + "n", true},
        {"a control character inside", "a\x01z", true},
        {"a zero byte inside", std::string("a\0z", 3), true},
        {"longest, blanks around", "  " + longest + "\t ", false},
    };
    for (const Case &c : cases) {
        CAPTURE(c.what);
        TMapDirectory dir;
        dir.Add("a.map", "abc");
        dir.Add("b.map", "abc");
        TFileItems items = dir.ListDecorated();
        const TContents before = dir.Contents();
        const TNames shownBefore = Shown(items);
        // An untouched recorder shows that the refusal comes before the first entry is changed,
        // not that changes were made and taken back.
        TChangeRecorder recorder;
        items.SetListener(&recorder);

        bool raised = false;
        try {
            RunRenamePass(items, "abc", c.newName);
        } catch (const ERscNameTooLong &) {
            raised = true;
        } catch (const ERscNameControlCharacter &) {
            raised = true;
        }

        CHECK(raised == c.refused);
        if (c.refused) {
            CHECK(dir.Contents() == before);
            CHECK(Shown(items) == shownBefore);
            CHECK(recorder.calls.empty());
        } else {
            // The second file is looked at, so the pass must have gone on past the first.
            CHECK(ReadRscName(dir.PathOf("b.map")) == longest);
        }
    }
}

TEST_CASE("a rename never matches entries that show no Rsc name")
{
    TMapDirectory dir;
    dir.Add("a.map", "abc");
    dir.Add("b.map", "");
    const TContents before = dir.Contents();
    // Listed without decoration on purpose. The empty old name matches any entry that shows an Rsc
    // name, even an empty one, so this is the hardest case for entries that show none.
    TFileItems items = dir.List();
    TChangeRecorder recorder;
    items.SetListener(&recorder);

    const TMatchCount count = CountMatches(items, TRenameMatch(""));
    CHECK(count.matching == 0);
    CHECK(count.decorated == 0);
    RunRenamePass(items, "", "new");

    CHECK(dir.Contents() == before);
    CHECK(Shown(items) == TNames{"a.map", "b.map"});
    CHECK(recorder.calls.empty());
}

// Someone else changed a file's field after the list was read: the rename stops at that
// file, the ones before are done, it and the rest are left as they are.
TEST_CASE("a rename never overwrites a name that the list did not show")
{
    struct Case {
        const char *what;
        std::string listedAs; // what b.map held when the list was read
        std::string typedNew; // the new name as typed
        std::string holdsNow; // what b.map holds when the button is pressed
        bool written;
    };
    // The file has to hold exactly the listed name: "abcd" is refused although it starts with
    // "abc". The one exception is a file that already holds the new name, compared after trimming,
    // which counts as done.
    const Case cases[] = {
        {"another name", "abc", "new", "zzz", false},
        {"a longer name that still matches", "abc", "new", "abcd", false},
        {"an empty field", "abc", "new", "", false},
        {"unchanged", "abc", "new", "abc", true},
        {"the new name already", "abc", " new ", "new", true},
    };
    for (const Case &c : cases) {
        CAPTURE(c.what);
        TMapDirectory dir;
        dir.Add("a.map", "abc");
        dir.Add("b.map", c.listedAs);
        dir.Add("c.map", "abc");
        TFileItems items = dir.ListDecorated();
        // Written after the list was read, so the entry goes on showing listedAs while the file
        // holds holdsNow.
        dir.Add("b.map", c.holdsNow);
        const TContents before = dir.Contents();

        std::string message;
        try {
            RunRenamePass(items, "abc", c.typedNew);
        } catch (const ERscNameChanged &error) {
            message = error.what();
        }
        // The files get the trimmed name and the entries the typed one, so the two are expected
        // separately: for " new " the file holds "new" and the entry keeps the blanks.
        const std::string stored(Trim(c.typedNew));
        const std::string shownNew = "\\ " + c.typedNew;
        const TContents after = dir.Contents();
        CHECK(Difference(after.at("a.map"), WithStoredName(before.at("a.map"), stored)) == "");
        if (c.written) {
            CHECK(message == "");
            CHECK(Difference(after.at("b.map"), WithStoredName(before.at("b.map"), stored)) == "");
            CHECK(Shown(items) ==
                  TNames{"a.map " + shownNew, "b.map " + shownNew, "c.map " + shownNew});
            continue;
        }
        const std::string expected = "The file \"" + dir.PathOf("b.map") +
                                     "\" now holds the Rsc name \"" + c.holdsNow +
                                     "\", not \"abc\" as listed, so neither it nor the files "
                                     "after it were changed. Open the directory again to re-read "
                                     "the Rsc names.";
        CHECK(message == expected);
        CHECK(Difference(after.at("b.map"), before.at("b.map")) == "");
        CHECK(Difference(after.at("c.map"), before.at("c.map")) == "");
        // "b.map" goes on showing the name from the listing, not the one found in the file; the
        // user learns that one from the message.
        CHECK(Shown(items) == TNames{"a.map " + shownNew, "b.map \\ " + c.listedAs, "c.map \\ abc"});
    }
}

// The second of three matching files can't be opened for writing.
TEST_CASE("a rename stops at a file it can't write")
{
    for (const TBlock block : {TBlock::HeldOpen, TBlock::ReadOnly}) {
        CAPTURE(BlockName(block));
        // Where the system lets read-only files be written, the rename would not fail, and there
        // would be nothing to check.
        if (block == TBlock::ReadOnly && !ReadOnlyHolds()) {
            MESSAGE("left out: this Wine's server writes read-only files (see scripts/wine-run)");
            continue;
        }
        TMapDirectory dir;
        dir.Add("1.map", "abc");
        // This file doesn't match and lies between two that do, so the rename passes over it
        // before it reaches the blocked one.
        dir.Add("2.map", "other");
        dir.Add("3.map", "abc");
        dir.Add("4.map", "abc1");
        TFileItems items = dir.ListDecorated();
        const TContents before = dir.Contents();
        TChangeRecorder recorder;
        items.SetListener(&recorder);
        const int files = OpenFileCount();
        const std::string blocked = dir.PathOf("3.map");

        std::string message;
        {
            const TBlocked blocking(blocked, block);
            message = MessageOf([&] { RunRenamePass(items, "abc", "new"); });
        }

        CHECK(message == OpenFailureText(blocked, FailureOf(block)));
        CHECK(Shown(items) ==
              TNames{"1.map \\ new", "2.map \\ other", "3.map \\ abc", "4.map \\ abc1"});
        // The range ends at the last entry written. Entry 1 was passed over, not changed, and is
        // not reported.
        CHECK(recorder.calls == TCalls{"changed 0-0"});
        CHECK(OpenFileCount() == files);
        TContents expected = before;
        expected["1.map"] = WithStoredName(before.at("1.map"), "new");
        CHECK(dir.Contents() == expected);
    }
}

// A monitored pass stopped before a file leaves the entries, the files and what the list was
// told exactly as a failure at that file does, without the exception. The rename pass counts
// only the files it writes: of 1, 3, 4 and 6 it stops at 4 with 2 of 4 done.
TEST_CASE("a stopped pass leaves what a failure at that file leaves")
{
    struct Case {
        const char *what;
        bool rename;
        TNames turns;
    };
    // The stop is at entry 3, which is "4.map". Decoration takes a turn at every entry up to it.
    // The rename takes turns only at matching entries, so entry 1, "other", is missing: "2/1 of 4"
    // is entry 2 with one file written of the four that match.
    const Case cases[] = {
        {"decoration", false, {"0/0 of 6", "1/1 of 6", "2/2 of 6", "3/3 of 6"}},
        {"rename", true, {"0/0 of 4", "2/1 of 4", "3/2 of 4"}},
    };
    constexpr std::size_t kStopAt = 3;
    const char *const rscNames[] = {"abc", "other", "abc", "abc1", "x", "abc"};

    for (const Case &c : cases) {
        CAPTURE(c.what);
        // Each run has its own directory, filled alike, because the passes write to the files; the
        // two results can then be compared directly.
        struct TRun {
            TMapDirectory dir;
            TFileItems items;
            TChangeRecorder recorder;
            std::string message;
        } stopped, failed;
        for (TRun *run : {&stopped, &failed}) {
            for (std::size_t i = 0; i < std::size(rscNames); ++i)
                run->dir.Add(std::to_string(i + 1) + ".map", rscNames[i]);
            run->items = c.rename ? run->dir.ListDecorated() : run->dir.List();
            run->items.SetListener(&run->recorder);
        }
        const TContents before = stopped.dir.Contents();
        const auto pass = [&](TRun &run, TPassMonitor *monitor) {
            run.message = MessageOf([&] {
                if (c.rename)
                    RunRenamePass(run.items, "abc", "new", monitor);
                else
                    RunDecorationPass(run.items, monitor);
            });
        };

        TStoppingMonitor monitor(kStopAt);
        pass(stopped, &monitor);
        {
            // The file is blocked only while the pass runs, since its bytes are read for the
            // comparison further down.
            const TBlocked blocking(failed.dir.PathOf("4.map"), TBlock::HeldOpen);
            pass(failed, nullptr);
        }

        CHECK(monitor.turns == c.turns);
        CHECK(monitor.Stopped());
        CHECK_FALSE(monitor.Finished());
        CHECK(stopped.message == "");
        CHECK(failed.message ==
              OpenFailureText(failed.dir.PathOf("4.map"), TOpenFailure::HeldOpen));
        CHECK(Shown(stopped.items) == Shown(failed.items));
        CHECK(stopped.recorder.calls == failed.recorder.calls);
        CHECK(stopped.dir.Contents() == failed.dir.Contents());
        TContents expected = before;
        if (c.rename) {
            for (const char *name : {"1.map", "3.map"})
                expected[name] = WithStoredName(before.at(name), "new");
        }
        CHECK(stopped.dir.Contents() == expected);

        // A monitor that never stops sees the pass to its end.
        TStoppingMonitor never(std::size_t(-1));
        // The same list is taken up again where it was stopped. In the rename two entries still
        // match, "abc1" and "abc", so the total is now 2, not 4.
        pass(stopped, &never);
        CHECK(never.Finished());
        CHECK_FALSE(never.Stopped());
        CHECK(never.Done() == never.Total());
    }
}

// Between the listing and the press, something is put where a listed file was. Names alone
// can't tell it from the file that was listed when it holds the listed name too: only the
// file itself (its identity) can. a.map, b.map and c.map all hold "abc"; the swap happens at
// b.map, or at the whole directory. One file after the other and with files in flight alike.
TEST_CASE("a rename writes only the file that was listed, never one put in its place")
{
    namespace fs = std::filesystem;
    enum class TSwap { SameFileBack, OtherFile, LinkOutside, Directory };
    struct Case {
        const char *what;
        TSwap swap;
        bool written;
    };
    const Case cases[] = {
        {"the same file, renamed away and back", TSwap::SameFileBack, true},
        {"another file holding the listed name", TSwap::OtherFile, false},
        {"a link to a file outside holding the listed name", TSwap::LinkOutside, false},
        {"the directory moved away and made again alike", TSwap::Directory, false},
    };
    for (const TFileOverlap overlap : {TFileOverlap::Never, TFileOverlap::Always}) {
        for (const Case &c : cases) {
            CAPTURE(c.what);
            CAPTURE(overlap == TFileOverlap::Always);
            TTempDirectory root;
            const std::string maps = root / "maps";
            // Used a second time for the directory case, where it makes files with the same paths
            // and the same content that are nevertheless other files.
            const auto make = [&] {
                MakeDirectory(maps);
                for (const char *name : {"a.map", "b.map", "c.map"})
                    MakeNamedMap(PathIn(maps, name), "abc");
            };
            make();
            TFileItems items;
            items.Assign(maps, FindFiles(maps, kMapMasks));
            // Listed and decorated before the swap, so the entries stand for the files as they
            // were first made.
            RunDecorationPass(items);

            const std::string swapped = PathIn(maps, "b.map");
            const std::string listedBytes = ReadWholeFile(swapped);
            const std::string outside = MakeNamedMap(root / "outside.map", "abc", 700);
            // The swap is at "b.map" in all cases but the last. There the whole directory is new,
            // so the rename must already refuse its first file, "a.map".
            std::string refused = swapped;
            if (c.swap == TSwap::SameFileBack) {
                // Moving a file away and back leaves it the same file, so the rename has to accept
                // it; a check that refused whatever had been moved would fail here.
                fs::rename(FsPath(swapped), FsPath(root / "away.map"));
                fs::rename(FsPath(root / "away.map"), FsPath(swapped));
            } else if (c.swap == TSwap::OtherFile) {
                fs::rename(FsPath(swapped), FsPath(root / "away.map"));
                MakeNamedMap(swapped, "abc");
            } else if (c.swap == TSwap::LinkOutside) {
                fs::rename(FsPath(swapped), FsPath(root / "away.map"));
                std::error_code error;
                fs::create_symlink(FsPath(outside), FsPath(swapped), error);
                // Not every system or account may create links; the case is then left out with a
                // message.
                if (error) {
                    MESSAGE("left out: no symbolic links here (" << error.message() << ")");
                    continue;
                }
            } else {
                fs::rename(FsPath(maps), FsPath(root / "maps.old"));
                make();
                refused = PathIn(maps, "a.map");
            }
            const std::string outsideBefore = ReadWholeFile(outside);
            TContents before;
            for (const char *name : {"a.map", "b.map", "c.map"})
                before[name] = ReadWholeFile(PathIn(maps, name));

            // Set only now, so that the overlap under test governs the rename and not the
            // decoration above.
            const TFileOverlapScope scope(overlap);
            const std::string message = MessageOf([&] { RunRenamePass(items, "abc", "new"); });

            CHECK(ReadWholeFile(outside) == outsideBefore);
            if (c.written) {
                CHECK(message == "");
                for (const char *name : {"a.map", "b.map", "c.map"})
                    CHECK(Difference(ReadWholeFile(PathIn(maps, name)),
                                     WithStoredName(before.at(name), "new")) == "");
                continue;
            }
            CHECK(message == "The file \"" + refused +
                                 "\" was replaced since the list was read, so neither it nor "
                                 "the files after it were changed. Open the directory again "
                                 "to re-read the Rsc names.");
            // With the refusal at "b.map", the file before it has been written. With the refusal
            // at "a.map", nothing has.
            const bool atB = refused == swapped;
            CHECK(Difference(ReadWholeFile(PathIn(maps, "a.map")),
                             atB ? WithStoredName(before.at("a.map"), "new")
                                 : before.at("a.map")) == "");
            CHECK(Difference(ReadWholeFile(PathIn(maps, "b.map")), before.at("b.map")) == "");
            CHECK(Difference(ReadWholeFile(PathIn(maps, "c.map")), before.at("c.map")) == "");
            CHECK(Shown(items) == TNames{atB ? "a.map \\ new" : "a.map \\ abc", "b.map \\ abc",
                                         "c.map \\ abc"});
            // The listed file, moved aside, is as it was.
            CHECK(ReadWholeFile(c.swap == TSwap::Directory ? PathIn(root / "maps.old", "a.map")
                                                           : root / "away.map") == listedBytes);
        }
    }
}
