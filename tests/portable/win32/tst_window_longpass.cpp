// A pass that runs past its first turn: the status line shows its progress, and Escape stops
// it between two files. The program is slowed down from outside, so that the pass is long
// by the clock however quick its files are.

#include "Fixtures.h"
#include "WindowDriver.h"

#include <doctest/doctest.h>

#include <windows.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr int kFiles = 3000;

// Keeps a thread stopped most of the time, as a slow or busy machine would, from when it is
// made until it goes: the program's passes then take many times longer by the clock,
// however quick its files are here, while what it does stays the same.
class TSlowedDown {
public:
    explicit TSlowedDown(HANDLE thread)
        : thread_(thread)
        , slower_([this] {
            while (!done_) {
                SuspendThread(thread_);
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
                ResumeThread(thread_);
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        }) {}
    ~TSlowedDown() {
        done_ = true;
        slower_.join();
    }
    TSlowedDown(const TSlowedDown &) = delete;
    TSlowedDown &operator=(const TSlowedDown &) = delete;

private:
    HANDLE thread_;
    std::atomic<bool> done_{false};
    std::thread slower_;
};

std::string NameOf(int i) {
    char name[32];
    std::snprintf(name, sizeof name, "sheet%05d.map", i);
    return name;
}

std::string RscNameOf(int i) {
    char name[32];
    std::snprintf(name, sizeof name, "R%d", i);
    return name;
}

std::string Grouped(int count) {
    const std::string digits = std::to_string(count);
    std::string grouped;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        if (i > 0 && (digits.size() - i) % 3 == 0)
            grouped += ',';
        grouped += digits[i];
    }
    return grouped;
}

// The number, its thousands grouped, between before and after that make up the whole of
// text ("Stopped after " 1,234 " of 3,000 files"), or -1 when text is not so.
int CountIn(const std::string &text, const std::string &before, const std::string &after) {
    if (text.size() <= before.size() + after.size() || text.rfind(before, 0) != 0 ||
        text.compare(text.size() - after.size(), after.size(), after) != 0)
        return -1;
    int count = 0;
    for (const char c : text.substr(before.size(), text.size() - before.size() - after.size())) {
        if (c >= '0' && c <= '9')
            count = count * 10 + (c - '0');
        else if (c != ',')
            return -1;
    }
    return count;
}

int ProgressDone(const std::string &text) {
    return CountIn(text, "Reading ", " of " + Grouped(kFiles));
}

int StoppedAfter(const std::string &text) {
    return CountIn(text, "Stopped after ", " of " + Grouped(kFiles) + " files");
}

} // namespace

TEST_CASE("A long pass shows its progress and stops at Escape, the rest left plain") {
    SetProcessDPIAware();
    TTempDirectory maps;
    for (int i = 0; i < kFiles; ++i)
        MakeNamedMap(maps / NameOf(i), RscNameOf(i), 512);

    TRunningProgram program(maps.Path());
    const TMainWindow w(program.Form());
    program.WaitUntilIdle();

    // Escape is pressed once the status line shows the pass under way.
    std::string progress, outcome;
    {
        const TSlowedDown slowed(program.ThreadHandle());
        PressKey(w.tree, VK_RETURN);
        REQUIRE(WaitFor([&] {
            progress = w.StatusText();
            return ProgressDone(progress) >= 0 || progress == Grouped(kFiles) + " files read";
        }));
        PressKey(w.list, VK_ESCAPE);
        REQUIRE(WaitFor([&] {
            outcome = w.StatusText();
            return outcome.rfind("Stopped after ", 0) == 0 ||
                   outcome == Grouped(kFiles) + " files read";
        }));
    }
    const int stoppedAfter = StoppedAfter(outcome);
    INFO("progress \"", progress, "\", then \"", outcome, "\"");
    REQUIRE(ProgressDone(progress) >= 0);
    REQUIRE(stoppedAfter > 0);
    CHECK(stoppedAfter >= ProgressDone(progress));
    CHECK(stoppedAfter < kFiles);

    // The files read before the stop show their names, the rest by file name alone.
    const std::vector<std::string> entries = Entries(w.list);
    REQUIRE(entries.size() == static_cast<std::size_t>(kFiles));
    int wrong = 0;
    for (int i = 0; i < kFiles; ++i) {
        const std::string expected =
            i < stoppedAfter ? NameOf(i) + " \\ " + RscNameOf(i) : NameOf(i);
        if (entries[static_cast<std::size_t>(i)] != expected && wrong++ < 5)
            CHECK(entries[static_cast<std::size_t>(i)] == expected);
    }
    CHECK(wrong == 0);

    // Reading changed no file.
    int changed = 0;
    for (int i = 0; i < kFiles; ++i)
        if (ReadWholeFile(maps / NameOf(i)) !=
            MapBytes(RscNameOf(i) + std::string(".rsc\0", 5), 512))
            ++changed;
    CHECK(changed == 0);

    // The window goes on: the old name is looked for among the entries read.
    w.WaitUntilTakingInput();
    Type(w.oldName, L"R0");
    CHECK(WaitFor([&] { return w.StatusText() == "1 of " + Grouped(kFiles) + " files match"; }));
}

TEST_CASE("Closed during a rename, the window stops the pass as Escape does, then goes") {
    SetProcessDPIAware();
    TTempDirectory maps;
    for (int i = 0; i < kFiles; ++i)
        MakeNamedMap(maps / NameOf(i), RscNameOf(i), 512);

    // Each way the system has of asking the window to close, as it comes to the window.
    const struct {
        const char *name;
        UINT message;
        WPARAM wParam;
        bool atCloseBox; // lParam: the point on the screen where the close box is
        LPARAM lParam;
    } closes[] = {
        {"the close box pressed", WM_NCLBUTTONDOWN, HTCLOSE, true, 0},
        {"Alt+F4", WM_SYSKEYDOWN, VK_F4, false, 1 | (1 << 29)},
        {"Close in the window menu", WM_SYSCOMMAND, SC_CLOSE, false, 0},
    };
    for (const auto &close : closes) {
        INFO(std::string(close.name));
        std::string renaming;
        {
            TRunningProgram program(maps.Path());
            const TMainWindow w(program.Form());
            program.WaitUntilIdle();
            PressKey(w.tree, VK_RETURN);
            REQUIRE(WaitFor([&] { return w.StatusText() == Grouped(kFiles) + " files read"; }));
            w.WaitUntilTakingInput();
            Type(w.oldName, L"R");
            Type(w.newName, L"S");
            REQUIRE(WaitFor([&] { return AskedText(w.newName) == "S"; }));
            REQUIRE(WaitFor([&] {
                return w.StatusText() ==
                       Grouped(kFiles) + " of " + Grouped(kFiles) + " files match";
            }));

            const TSlowedDown slowed(program.ThreadHandle());
            PressKey(w.button, VK_RETURN);
            REQUIRE(WaitFor([&] {
                renaming = w.StatusText();
                return renaming.rfind("Renaming ", 0) == 0 ||
                       renaming == Grouped(kFiles) + " files renamed";
            }));
            LPARAM where = close.lParam;
            if (close.atCloseBox) {
                RECT outer;
                GetWindowRect(w.form, &outer);
                const int inset =
                    GetSystemMetrics(SM_CXSIZEFRAME) + GetSystemMetrics(SM_CXSIZE) / 2;
                where =
                    MAKELPARAM(outer.right - inset, outer.top + GetSystemMetrics(SM_CYSIZEFRAME) +
                                                        GetSystemMetrics(SM_CYCAPTION) / 2);
            }
            PostMessageW(w.form, close.message, close.wParam, where);
            CHECK(program.Ended(60));
        }
        // Stopped between two files, once the close came: some files hold the new name (the
        // rest of the longer old one after it), the rest the old one, none anything else.
        INFO("last seen \"", renaming, "\"");
        int renamed = 0, kept = 0;
        for (int i = 0; i < kFiles; ++i) {
            const std::string bytes = ReadWholeFile(maps / NameOf(i));
            const std::string before = MapBytes(RscNameOf(i) + std::string(".rsc\0", 5), 512);
            std::string after = before;
            after.replace(288, 6, std::string("S.rsc\0", 6));
            renamed += bytes == after;
            kept += bytes == before;
        }
        CHECK(renamed > 0);
        CHECK(kept > 0);
        CHECK(renamed + kept == kFiles);
        // Back to the old names for the next way of closing.
        for (int i = 0; i < kFiles; ++i)
            MakeNamedMap(maps / NameOf(i), RscNameOf(i), 512);
    }
}
