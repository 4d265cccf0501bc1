// The directory search: masks, order, what is left out, and a directory that can't be read.

#include "Fixtures.h"

#include "platform/Errors.h"
#include "platform/Search.h"

#include <doctest/doctest.h>

#include <string>
#include <vector>

namespace {

using TNames = std::vector<std::string>;

void Touch(const TTempDirectory &dir, std::initializer_list<const char *> names)
{
    for (const char *name : names)
        WriteWholeFile(dir / name, "");
}

} // namespace

TEST_CASE("files are found by each mask, once, sorted without regard to case")
{
    TTempDirectory dir;
    Touch(dir, {"b.sit", "A.map", "c.MAP", "B.Map", "a.b.map", "x.mapx", "x.ma", "y.map.txt",
                "notes.txt", "Zulu.SIT", "\xD0\x96.map", "\xD0\xB6.sit", "_under.map"});
    MakeDirectory(dir / "dir.map");
    MakeDirectory(dir / "sub");

    struct Case {
        const char *masks;
        TNames found;
    };
    const Case cases[] = {
        {"*.map;*.sit",
         {"_under.map", "a.b.map", "A.map", "B.Map", "b.sit", "c.MAP", "Zulu.SIT", "\xD0\x96.map",
          "\xD0\xB6.sit"}},
        {"*.map", {"_under.map", "a.b.map", "A.map", "B.Map", "c.MAP", "\xD0\x96.map"}},
        // Masks that find the same files give each once.
        {"*.sit;*.SIT;z*", {"b.sit", "Zulu.SIT", "\xD0\xB6.sit"}},
        {";;*.sit;", {"b.sit", "Zulu.SIT", "\xD0\xB6.sit"}},
        {"b*", {"B.Map", "b.sit"}},
        {"*.txt", {"notes.txt", "y.map.txt"}},
        {"*.rsc", {}},
        {"", {}},
    };
    for (const Case &c : cases) {
        CAPTURE(c.masks);
        CHECK(FindFiles(dir.Path(), c.masks) == c.found);
    }
}

TEST_CASE("subdirectories are listed by name, sorted, without files")
{
    TTempDirectory dir;
    for (const char *name : {"beta", "Alpha", "gamma.map", "\xD0\x96"})
        MakeDirectory(dir / name);
    Touch(dir, {"file.map", "apple"});
    CHECK(FindSubdirectories(dir.Path()) == TNames{"Alpha", "beta", "gamma.map", "\xD0\x96"});

    TTempDirectory empty;
    CHECK(FindSubdirectories(empty.Path()).empty());
    CHECK(FindFiles(empty.Path(), "*.map;*.sit").empty());
}

TEST_CASE("a directory that can't be read is named in the error, and the probe says so too")
{
    TTempDirectory dir;
    Touch(dir, {"file.map"});
    for (const std::string &directory : {dir / "missing", dir / "file.map"}) {
        CAPTURE(directory);
        const std::string prefix = "Cannot read directory \"" + directory + "\". ";
        const std::string files = MessageOf([&] { FindFiles(directory, "*.map;*.sit"); });
        CHECK(files.starts_with(prefix));
        CHECK(files.size() > prefix.size());
        CHECK(MessageOf([&] { FindSubdirectories(directory); }).starts_with(prefix));
        CHECK_THROWS_AS(FindFiles(directory, "*.map"), EDirectoryError);
        // The probe that lists nothing gives the same reason as the listing.
        const int error = ListingError(directory);
        CHECK(error != 0);
        CHECK(files == prefix + SystemErrorText(error));
    }
    TTempDirectory empty;
    CHECK(ListingError(empty.Path()) == 0);
    CHECK(ListingError(dir.Path()) == 0);
}

TEST_CASE("the working directory is the process's own")
{
    const std::string working = WorkingDirectory();
    CHECK(FsPath(working) == std::filesystem::current_path());
    TTempDirectory dir;
    const std::filesystem::path before = std::filesystem::current_path();
    std::filesystem::current_path(FsPath(dir.Path()));
    const std::string inside = WorkingDirectory();
    std::filesystem::current_path(before);
    CHECK(std::filesystem::equivalent(FsPath(inside), FsPath(dir.Path())));
}
