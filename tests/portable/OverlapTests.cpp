// The passes with many files in flight: whatever the workers do meanwhile, the entries, the
// files and the failure are those of a pass that takes one file after the other.

#include "Fixtures.h"

#include "mapfile/RscField.h"
#include "maplist/PassMonitor.h"
#include "maplist/Passes.h"
#include "platform/Files.h"
#include "platform/Search.h"

#include <doctest/doctest.h>

#include <filesystem>
#include <optional>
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

    void Pass(bool rename, TFileOverlap overlap, TPassMonitor *monitor = nullptr)
    {
        const TFileOverlapScope scope(overlap);
        try {
            if (rename)
                RunRenamePass(items, "old", "new", monitor);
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
