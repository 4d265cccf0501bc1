// A file list's entries: paths of listed files, decorated entries, and who is told of changes.

#include "ChangeRecorder.h"
#include "SystemFixtures.h"

#include "platform/FileItems.h"

#include <doctest/doctest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace {

using TCalls = std::vector<std::string>;

TFileItems ThreeItems()
{
    TFileItems items;
    items.Assign(RootDirectory() + "maps", {"a.map", "b \\ c.map", "d.sit"});
    return items;
}

} // namespace

TEST_CASE("a listed file's path is its directory, the system's separator and its name")
{
    const std::string root = RootDirectory();
    // Relies on RootDirectory ending in the separator; the cases build their paths from that
    // character.
    const char separator = root.back();
    struct Case {
        const char *what;
        std::string directory;
        std::string name;
        std::string path;
    };
    const Case cases[] = {
        {"directory", root + "home" + separator + "maps", "a.map",
         root + "home" + separator + "maps" + separator + "a.map"},
        // The root ends in the separator already, and gets another: the systems read two
        // as one.
        {"root", root, "a.map", root + separator + "a.map"},
        {"name kept as it is", root + "m", " a \\ b.map ", root + "m" + separator + " a \\ b.map "},
    };
    for (const Case &c : cases) {
        CAPTURE(c.what);
        // The buffer held a longer path before, as it does when a pass reuses it.
        std::string out = "/a/much/longer/path/than/any/of/the/rows/above.map";
        // JoinPath has to replace what out holds: text left over from the longer path would show
        // in the comparison.
        JoinPath(out, c.directory, c.name);
        CHECK(out == c.path);
    }
}

TEST_CASE("decorating changes one entry in place, its file name kept apart")
{
    TFileItems items = ThreeItems();
    items.Decorate(1, "rsc");
    // An empty Rsc name still decorates. Entries 0 and 2 then both have "" or nothing after the
    // file name, and IsDecorated is what tells them apart.
    items.Decorate(2, "");

    CHECK(items.Strings(0) == "a.map");
    CHECK(items.Strings(1) == "b \\ c.map \\ rsc");
    CHECK(items.Strings(2) == "d.sit \\ ");
    CHECK(items.FileName(1) == "b \\ c.map");
    CHECK(items.RscName(1) == "rsc");
    CHECK(items.RscName(0) == "");
    CHECK_FALSE(items.IsDecorated(0));
    CHECK(items.IsDecorated(2));

    // Decorating again replaces the earlier Rsc name instead of adding a second one after it.
    items.Decorate(1, "other");
    CHECK(items.Strings(1) == "b \\ c.map \\ other");
    CHECK(items.FileName(1) == "b \\ c.map");
}

TEST_CASE("the listener is told of every change, once per outermost scope")
{
    TFileItems items = ThreeItems();
    TChangeRecorder recorder;
    items.SetListener(&recorder);

    // With no scope open, the change is reported at once, as "changed 2-2".
    items.Decorate(2, "x");
    {
        const TFileItems::UpdateScope outer(items);
        items.Decorate(1, "x");
        {
            const TFileItems::UpdateScope inner(items);
            items.Decorate(2, "y");
        }
        // The inner scope has ended without a report. Rows 1, 2 and 0 are gathered into one range,
        // reported as "changed 0-2" when outer ends.
        items.Decorate(0, "x");
        CHECK(recorder.calls == TCalls{"changed 2-2"});
    }
    {
        // A scope in which nothing changed reports nothing, so no call stands between "changed
        // 0-2" and "reset".
        const TFileItems::UpdateScope unchanged(items);
    }
    items.Assign("other", {"e.map"});

    CHECK(recorder.calls == TCalls{"changed 2-2", "changed 0-2", "reset"});
}

TEST_CASE("changes are reported when a scope ends by an exception")
{
    TFileItems items = ThreeItems();
    TChangeRecorder recorder;
    items.SetListener(&recorder);

    try {
        const TFileItems::UpdateScope update(items);
        items.Decorate(1, "x");
        // Unwinding destroys update before the handler runs, which reports row 1. The Decorate
        // after the handler must then be reported by itself: a scope still counted as open would
        // hold it back.
        throw std::runtime_error("stops here");
    } catch (const std::runtime_error &) {
    }
    items.Decorate(0, "x");

    CHECK(recorder.calls == TCalls{"changed 1-1", "changed 0-0"});
}

// A refill drops what an open scope had gathered: those rows are gone.
TEST_CASE("a refill inside a scope forgets the changes gathered before it")
{
    TFileItems items = ThreeItems();
    TChangeRecorder recorder;
    items.SetListener(&recorder);
    {
        const TFileItems::UpdateScope update(items);
        items.Decorate(2, "x");
        // The new list has a single row. Had row 2 been kept, the scope would end with "changed
        // 0-2", naming rows that no longer exist.
        items.Assign("other", {"e.map"});
        items.Decorate(0, "x");
    }
    CHECK(recorder.calls == TCalls{"reset", "changed 0-0"});
}
