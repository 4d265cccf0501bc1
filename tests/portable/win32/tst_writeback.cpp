// A share that caches writes and refuses them only once they are sent: its write claims
// success and its close reports nothing, as Windows' CloseHandle does. The rename must ask
// before it reports a file as written. The share is a mount that Wine shows as the network
// drive named by MAPRSC_TEST_WRITEBACK_DRIVE; its files are made through the folder that it
// mirrors (MAPRSC_TEST_WRITEBACK_BACKING), which the mount's refusals don't reach; where it
// could not be mounted, MAPRSC_TEST_WRITEBACK_SKIPPED names a file that says so.

#include "Fixtures.h"

#include "mapfile/RscField.h"
#include "maplist/Passes.h"
#include "platform/FileItems.h"
#include "platform/Search.h"

#include <doctest/doctest.h>

#include <windows.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

std::string Environment(const char *name)
{
    const char *value = std::getenv(name);
    return value ? value : "";
}

} // namespace

TEST_CASE("a write that the share refuses after the close stops the rename there")
{
    const std::string drive = Environment("MAPRSC_TEST_WRITEBACK_DRIVE");
    const std::string backing = Environment("MAPRSC_TEST_WRITEBACK_BACKING");
    const std::string skipped = Environment("MAPRSC_TEST_WRITEBACK_SKIPPED");
    if (drive.empty() || backing.empty() || std::filesystem::exists(FsPath(skipped))) {
        SkipRun("no write-back mount here");
        return;
    }
    REQUIRE(GetDriveTypeA((drive + "\\").c_str()) == DRIVE_REMOTE);
    for (const char *name : {"a.map", "b.map"})
        MakeNamedMap(PathIn(backing, name), "abc");
    const std::string before = ReadWholeFile(PathIn(backing, "a.map"));

    const std::string root = drive + "\\";
    TFileItems items;
    items.Assign(root, FindFiles(root, "*.map"));
    RunDecorationPass(items);
    REQUIRE(items.Count() == 2);
    const std::string message = MessageOf([&] { RunRenamePass(items, "abc", "new"); });

    // The flush's refusal, with the system's text for it, at the first file.
    const std::string refused = "Cannot write file \"" + drive + "\\\\a.map\". ";
    CHECK(message.substr(0, refused.size()) == refused);
    CHECK(message.size() > refused.size());
    CHECK(items.Strings(0) == "a.map \\ abc");
    CHECK(items.Strings(1) == "b.map \\ abc");
    CHECK(ReadWholeFile(PathIn(backing, "a.map")) == before);
    CHECK(ReadWholeFile(PathIn(backing, "b.map")) == before);
}
