// The decoration and rename passes over a real directory, listed by the system's search.

#include "Fixtures.h"

#include "mapfile/RscField.h"
#include "maplist/Passes.h"
#include "platform/Errors.h"
#include "platform/FileItems.h"
#include "platform/Search.h"

#include <doctest/doctest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

const std::string kMapMasks = "*.map;*.sit";

std::vector<std::string> Shown(const TFileItems &items)
{
    std::vector<std::string> shown;
    for (std::size_t i = 0; i < items.Count(); ++i)
        shown.push_back(items.Strings(i));
    return shown;
}

// The directory's map files, listed as the file list fills itself.
TFileItems Listed(const std::string &directory)
{
    TFileItems items;
    items.Assign(directory, FindFiles(directory, kMapMasks));
    return items;
}

using TNames = std::vector<std::string>;

} // namespace

TEST_CASE("decoration shows each listed file's Rsc name, in the list's order")
{
    TTempDirectory dir;
    MakeNamedMap(dir / "b.sit", "bravo");
    MakeNamedMap(dir / "A.map", "alpha");
    MakeNamedMap(dir / "c.MAP", "");
    MakeMap(dir / "short.map", "", 200);
    MakeNamedMap(dir / "notes.txt", "not a map");
    MakeDirectory(dir / "x.map");

    TFileItems items = Listed(dir.Path());
    CHECK(Shown(items) == TNames{"A.map", "b.sit", "c.MAP", "short.map"});
    RunDecorationPass(items);
    CHECK(Shown(items) == TNames{"A.map \\ alpha", "b.sit \\ bravo", "c.MAP \\ ", "short.map \\ "});

    // A directory without map files lists nothing, and the pass has nothing to do.
    TTempDirectory empty;
    MakeNamedMap(empty / "readme.txt", "x");
    TFileItems none = Listed(empty.Path());
    RunDecorationPass(none);
    CHECK(none.Count() == 0);
}

TEST_CASE("a file that can't be opened stops decoration at its entry")
{
    TTempDirectory dir;
    for (const char *name : {"1.map", "2.map", "3.map", "4.map", "5.map"})
        MakeNamedMap(dir / name, std::string("r") + name[0]);
    TFileItems items = Listed(dir.Path());
    std::filesystem::remove(FsPath(dir / "3.map"));

    const std::string message = MessageOf([&] { RunDecorationPass(items); });
    CHECK(message.starts_with("Cannot open file \"" + (dir / "3.map") + "\". "));
    CHECK(Shown(items) == TNames{"1.map \\ r1", "2.map \\ r2", "3.map", "4.map", "5.map"});
}

TEST_CASE("a rename writes the files whose entries show the old name, and only those")
{
    TTempDirectory dir;
    MakeNamedMap(dir / "a.map", "road");
    MakeNamedMap(dir / "b.map", "roads");
    MakeNamedMap(dir / "c.map", "Road");
    MakeNamedMap(dir / "d.map", "xroad");
    MakeNamedMap(dir / "e.sit", "road");
    TFileItems items = Listed(dir.Path());
    RunDecorationPass(items);
    std::vector<std::string> before;
    for (const char *name : {"a.map", "b.map", "c.map", "d.map", "e.sit"})
        before.push_back(ReadWholeFile(dir / name));
    const auto renamed = [](std::string bytes) {
        return bytes.replace(288, 9, std::string("rail.rsc") + '\0');
    };

    RunRenamePass(items, "  road ", " rail ");
    CHECK(Shown(items) == TNames{"a.map \\  rail ", "b.map \\  rail ", "c.map \\ Road",
                                 "d.map \\ xroad", "e.sit \\  rail "});
    CHECK(ReadWholeFile(dir / "a.map") == renamed(before[0]));
    // The bytes of "roads.rsc" past the new zero byte stay.
    CHECK(ReadWholeFile(dir / "b.map") == renamed(before[1]));
    CHECK(ReadWholeFile(dir / "c.map") == before[2]);
    CHECK(ReadWholeFile(dir / "d.map") == before[3]);
    CHECK(ReadWholeFile(dir / "e.sit") == renamed(before[4]));

    // The list is what matches, not the disk: decorating again shows what was stored.
    TFileItems again = Listed(dir.Path());
    RunDecorationPass(again);
    CHECK(Shown(again) == TNames{"a.map \\ rail", "b.map \\ rail", "c.map \\ Road",
                                 "d.map \\ xroad", "e.sit \\ rail"});
}

TEST_CASE("a rename stops at a file renamed since the listing, and at a name it can't store")
{
    TTempDirectory dir;
    for (const char *name : {"1.map", "2.map", "3.map", "4.map"})
        MakeNamedMap(dir / name, "old");
    TFileItems items = Listed(dir.Path());
    RunDecorationPass(items);
    const std::string before = ReadWholeFile(dir / "1.map");

    // Nothing is written for a name that can't be stored.
    CHECK_THROWS_AS(RunRenamePass(items, "old", "a\x01z"), ERscNameControlCharacter);
    CHECK_THROWS_AS(RunRenamePass(items, "old", std::string(123, 'z')), ERscNameTooLong);
    for (const char *name : {"1.map", "2.map", "3.map", "4.map"})
        CHECK(ReadWholeFile(dir / name) == before);

    WriteRscName(dir / "3.map", "theirs");
    const std::string theirs = ReadWholeFile(dir / "3.map");
    const std::string message = MessageOf([&] { RunRenamePass(items, "old", "new"); });
    CHECK(message.find(dir / "3.map") != std::string::npos);
    CHECK(message.find("\"theirs\"") != std::string::npos);
    CHECK(Shown(items) == TNames{"1.map \\ new", "2.map \\ new", "3.map \\ old", "4.map \\ old"});
    CHECK(ReadRscName(dir / "2.map") == "new");
    CHECK(ReadWholeFile(dir / "3.map") == theirs);
    CHECK(ReadWholeFile(dir / "4.map") == before);
}
