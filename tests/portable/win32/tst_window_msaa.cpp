// The real maprsc.exe heard as a screen reader hears it: a client in another process that
// gets the controls' objects with AccessibleObjectFromWindow, follows the program's events
// with an out-of-context WinEvent hook and a message loop of its own, reads each event's
// object as it comes, and acts on the controls through their objects alone.

#include "AccessibleObject.h"
#include "Fixtures.h"
#include "TestWideText.h"
#include "WindowDriver.h"

#include "mapfile/RscField.h"

#include <doctest/doctest.h>

#include <windows.h>

#include <oleacc.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace {

// EVENT_OBJECT_LIVEREGIONCHANGED, which the headers give only from Windows 8 on.
constexpr DWORD kLiveRegionChanged = 0x8019;

// An event as a screen reader takes it: the object it names, read at once.
struct THeard {
    DWORD event;
    HWND window;
    LONG child;
    std::string name;
};

std::vector<THeard> heard;

void CALLBACK Hear(HWINEVENTHOOK, DWORD event, HWND window, LONG object, LONG child, DWORD, DWORD) {
    if (object != OBJID_CLIENT)
        return;
    // Noted before its object is asked: while the question crosses to the program, the
    // client's loop takes the events that follow.
    const std::size_t at = heard.size();
    heard.push_back({event, window, child, {}});
    IAccessible *accessible = nullptr;
    VARIANT which;
    VariantInit(&which);
    if (SUCCEEDED(AccessibleObjectFromEvent(window, object, child, &accessible, &which)) &&
        accessible) {
        BSTR name = nullptr;
        if (accessible->get_accName(which, &name) == S_OK && name) {
            heard[at].name = Narrow(std::wstring(name, SysStringLen(name)));
            SysFreeString(name);
        }
        accessible->Release();
    }
}

// Waits, taking this client's messages and events meanwhile, until done holds.
bool Until(const std::function<bool()> &done, int milliseconds = 10000) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    for (;;) {
        MSG message;
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
        if (done())
            return true;
        if (std::chrono::steady_clock::now() > until)
            return false;
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_ALLINPUT);
    }
}

void Listen(int milliseconds) {
    Until([] { return false; }, milliseconds);
}

// What was heard of event on window, each as "child name" (or the name alone for the
// window itself), in order, separated by "; ".
std::string Heard(DWORD event, HWND window) {
    std::string found;
    for (const THeard &h : heard)
        if (h.event == event && h.window == window)
            found += (found.empty() ? "" : "; ") +
                     (h.child == CHILDID_SELF ? h.name : std::to_string(h.child) + " " + h.name);
    return found;
}

// The program started in a directory, heard from the moment its window shows.
class THeardProgram {
public:
    explicit THeardProgram(const std::string &directory)
        : program_(directory)
        , window_(program_.Form()) {
        CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
        DWORD process = 0;
        GetWindowThreadProcessId(window_.form, &process);
        hook_ =
            SetWinEventHook(EVENT_MIN, EVENT_MAX, nullptr, Hear, process, 0, WINEVENT_OUTOFCONTEXT);
        REQUIRE(hook_ != nullptr);
        // Whatever the start-up said is past.
        Listen(1000);
        heard.clear();
    }
    ~THeardProgram() {
        UnhookWinEvent(hook_);
        heard.clear();
    }
    THeardProgram(const THeardProgram &) = delete;
    THeardProgram &operator=(const THeardProgram &) = delete;

    TRunningProgram &Program() { return program_; }
    const TMainWindow &Window() const { return window_; }

    // Tab pressed on the focused control, until the focus is on to.
    void TabTo(HWND to) {
        for (int i = 0; i < 8 && program_.Focused() != to; ++i) {
            PressKey(program_.Focused(), VK_TAB);
            Until([&] { return false; }, 150);
        }
        REQUIRE(program_.Focused() == to);
    }

private:
    TRunningProgram program_;
    TMainWindow window_;
    HWINEVENTHOOK hook_ = nullptr;
};

// Three map files, two of them with a Rsc name beginning with "OLD", and two subdirectories.
struct TMaps {
    TMaps() {
        MakeNamedMap(maps / "a.map", "OLD");
        MakeNamedMap(maps / "b.map", "OLDER");
        MakeNamedMap(maps / "c.map", "other");
        MakeDirectory(maps / "sub");
        MakeDirectory(maps / "tub");
    }
    TTempDirectory maps;
};

long LineOf(const TAccessibleObject &tree, const std::string &name) {
    for (long id = 1; id <= tree.ChildCount(); ++id)
        if (tree.Name(id) == name)
            return id;
    return -1;
}

} // namespace

TEST_CASE("moving in the tree and in the list is heard line by line, once each, with each "
          "line's name, level and state") {
    const TMaps fixture;
    THeardProgram heardProgram(fixture.maps.Path());
    const TMainWindow &w = heardProgram.Window();
    const TAccessibleObject tree(w.tree);
    const long current = static_cast<long>(SendMessageW(w.tree, LB_GETCURSEL, 0, 0)) + 1;
    const long sub = LineOf(tree, "sub");
    REQUIRE(sub == current + 1);
    const std::string currentName = tree.Name(current);

    // Tab into the tree names its current line: the focus, then the line itself.
    heardProgram.TabTo(w.tree);
    CHECK(Until([&] { return !Heard(EVENT_OBJECT_FOCUS, w.tree).empty(); }));
    Listen(300);
    CHECK(Heard(EVENT_OBJECT_FOCUS, w.tree) ==
          "Directories; " + std::to_string(current) + " " + currentName);
    CHECK(tree.Focus() == current);

    // Down and up: each line moved to is heard once as the focus and once as the selection,
    // by its own name, a closed subdirectory one level below the open current one.
    struct TMove {
        WPARAM key;
        long line;
        const char *name;
    };
    const TMove moves[] = {{VK_DOWN, sub, "sub"},
                           {VK_DOWN, sub + 1, "tub"},
                           {VK_UP, sub, "sub"},
                           {VK_UP, current, currentName.c_str()}};
    for (const TMove &move : moves) {
        INFO("to ", move.name);
        heard.clear();
        PressKey(w.tree, move.key);
        const std::string expected = std::to_string(move.line) + " " + move.name;
        CHECK(Until([&] { return Heard(EVENT_OBJECT_FOCUS, w.tree) == expected; }));
        Listen(300);
        CHECK(Heard(EVENT_OBJECT_FOCUS, w.tree) == expected);
        CHECK(Heard(EVENT_OBJECT_SELECTION, w.tree) == expected);
        CHECK(tree.Focus() == move.line);
        const long state = tree.State(move.line);
        const bool open = move.line <= current;
        CHECK(((state & STATE_SYSTEM_EXPANDED) != 0) == open);
        CHECK(((state & STATE_SYSTEM_COLLAPSED) != 0) == !open);
        CHECK((state & STATE_SYSTEM_FOCUSED) != 0);
        CHECK(tree.Value(move.line) == std::to_string(open ? move.line - 1 : current));
    }

    // Enter opens the current line again: the line is heard anew, and the rows are read.
    heard.clear();
    PressKey(w.tree, VK_RETURN);
    CHECK(Until([&] { return !Heard(EVENT_OBJECT_NAMECHANGE, w.status).empty(); }));
    CHECK(Heard(EVENT_OBJECT_FOCUS, w.tree) == std::to_string(current) + " " + currentName);
    w.WaitUntilTakingInput();

    // In the map list, the rows moved to are heard by their text; a row that the button
    // would write says so.
    Type(w.oldName, L"OLD");
    CHECK(WaitFor([&] { return w.StatusText() == "2 of 3 files match"; }));
    heardProgram.TabTo(w.list);
    const TAccessibleObject list(w.list);
    CHECK(Until([&] { return !Heard(EVENT_OBJECT_FOCUS, w.list).empty(); }));
    Listen(300);
    CHECK(Heard(EVENT_OBJECT_FOCUS, w.list) == "Map files; 1 a.map \\ OLD");
    heard.clear();
    PressKey(w.list, VK_DOWN);
    const std::string second = "2 b.map \\ OLDER";
    CHECK(Until([&] { return Heard(EVENT_OBJECT_FOCUS, w.list) == second; }));
    Listen(300);
    CHECK(Heard(EVENT_OBJECT_FOCUS, w.list) == second);
    CHECK(Heard(EVENT_OBJECT_SELECTION, w.list) == second);
    CHECK(list.Focus() == 2);
    CHECK(list.Description(1) == "matches");
    CHECK(list.Description(2) == "matches");
    CHECK(list.Description(3) == "<none>");
}

TEST_CASE("the status line is a status bar that tells each change once: the outcome of each "
          "pass, the match count once the typing pauses") {
    const TMaps fixture;
    THeardProgram heardProgram(fixture.maps.Path());
    const TMainWindow &w = heardProgram.Window();
    const TAccessibleObject status(w.status);
    CHECK(status.Role() == ROLE_SYSTEM_STATUSBAR);
    CHECK(status.Name() == "Open a directory to read the Rsc names");
    const auto told = [&] { return Heard(EVENT_OBJECT_NAMECHANGE, w.status); };

    PressKey(w.tree, VK_RETURN);
    CHECK(Until([&] { return !told().empty(); }));
    Listen(1000);
    CHECK(told() == "3 files read");
    CHECK(Heard(kLiveRegionChanged, w.status) == told());

    // Typed as a quick typist types: only the count after the last key is told.
    heard.clear();
    for (const wchar_t c : std::wstring(L"OLDE")) {
        Type(w.oldName, std::wstring(1, c));
        Listen(120);
    }
    CHECK(Until([&] { return !told().empty(); }));
    Listen(1000);
    CHECK(told() == "1 of 3 files match");

    // A pass whose outcome reads as the last one's is told all the same.
    w.WaitUntilTakingInput();
    Listen(1000);
    for (int pass = 0; pass < 2; ++pass) {
        INFO("pass ", pass + 1);
        heard.clear();
        PressKey(w.tree, VK_RETURN);
        CHECK(Until([&] { return !told().empty(); }));
        Listen(1000);
        CHECK(told() == "3 files read");
    }
}

TEST_CASE("through their objects alone, the edit boxes take the focus and text, the button "
          "presses, a tree line opens, and the drive box and the progress bar say what they are") {
    const TMaps fixture;
    MakeNamedMap(PathIn(fixture.maps / "sub", "d.map"), "OLD");
    THeardProgram heardProgram(fixture.maps.Path());
    const TMainWindow &w = heardProgram.Window();

    // The tree's current line opens as Enter opens it: its names are read.
    const TAccessibleObject tree(w.tree);
    const long current = static_cast<long>(SendMessageW(w.tree, LB_GETCURSEL, 0, 0)) + 1;
    CHECK(tree.DefaultAction(current) == "Open");
    CHECK(tree.object->accDoDefaultAction(TAccessibleObject::Child(current)) == S_OK);
    CHECK(WaitFor([&] { return w.StatusText() == "3 files read"; }));
    w.WaitUntilTakingInput();

    struct TEditCase {
        HWND box;
        const wchar_t *text;
    };
    for (const TEditCase &c : {TEditCase{w.oldName, L"OLD"}, TEditCase{w.newName, L"NEW"}}) {
        const TAccessibleObject box(c.box);
        INFO(box.Name());
        CHECK(box.object->accSelect(SELFLAG_TAKEFOCUS, TAccessibleObject::Child(CHILDID_SELF)) ==
              S_OK);
        CHECK(WaitFor([&] { return heardProgram.Program().Focused() == c.box; }, 5));
        BSTR text = SysAllocString(c.text);
        CHECK(box.object->put_accValue(TAccessibleObject::Child(CHILDID_SELF), text) == S_OK);
        SysFreeString(text);
        CHECK(box.Value() == Narrow(c.text));
    }
    CHECK(WaitFor([&] { return w.StatusText() == "2 of 3 files match"; }));

    const TAccessibleObject button(w.button);
    CHECK(button.DefaultAction() == "Press");
    CHECK(button.object->accDoDefaultAction(TAccessibleObject::Child(CHILDID_SELF)) == S_OK);
    CHECK(WaitFor([&] { return w.StatusText() == "2 files renamed. Ctrl+Z takes it back"; }));
    CHECK(ReadWholeFile(fixture.maps / "a.map") == MapBytes(std::string("NEW.rsc\0", 8)));
    CHECK(ReadWholeFile(fixture.maps / "c.map") == MapBytes(std::string("other.rsc\0", 10)));
    w.WaitUntilTakingInput();

    // Any line opens through its object: the subdirectory, whose one file is then listed.
    const long sub = LineOf(tree, "sub");
    REQUIRE(sub > 0);
    CHECK(tree.DefaultAction(sub) == "Open");
    CHECK(tree.object->accDoDefaultAction(TAccessibleObject::Child(sub)) == S_OK);
    CHECK(WaitFor([&] { return Entries(w.list) == std::vector<std::string>{"d.map \\ OLD"}; }));
    CHECK(tree.Name(static_cast<long>(SendMessageW(w.tree, LB_GETCURSEL, 0, 0)) + 1) == "sub");

    // The drive box gives the drive it shows; the progress bar is named.
    wchar_t shown[300] = {};
    SendMessageW(w.drives, CB_GETLBTEXT,
                 static_cast<WPARAM>(SendMessageW(w.drives, CB_GETCURSEL, 0, 0)),
                 reinterpret_cast<LPARAM>(shown));
    REQUIRE(shown[0] != 0);
    CHECK(TAccessibleObject(w.drives).Value() == Narrow(shown));
    const HWND bar = FindWindowExW(w.status, nullptr, L"msctls_progress32", nullptr);
    REQUIRE(bar != nullptr);
    const TAccessibleObject progress(bar);
    CHECK(progress.Name() == "Progress");
    CHECK(progress.Role() == ROLE_SYSTEM_PROGRESSBAR);
}

namespace {

// When the file at path was last written, as its directory tells it: asked without opening
// the file, which the pass may hold.
ULONGLONG LastWritten(const std::string &path) {
    WIN32_FILE_ATTRIBUTE_DATA data = {};
    if (!GetFileAttributesExW(Wide(path).c_str(), GetFileExInfoStandard, &data))
        return 0;
    return (static_cast<ULONGLONG>(data.ftLastWriteTime.dwHighDateTime) << 32) |
           data.ftLastWriteTime.dwLowDateTime;
}

} // namespace

TEST_CASE("during a rename a screen reader's questions are answered from its start, before its "
          "first progress shows") {
    const TTempDirectory maps;
    constexpr int kFiles = 4000;
    const auto nameOf = [](int i) {
        std::string name = std::to_string(i);
        return std::string(5 - name.size(), '0') + name + ".map";
    };
    for (int i = 0; i < kFiles; ++i)
        MakeNamedMap(maps / nameOf(i), "OLD");
    THeardProgram heardProgram(maps.Path());
    const TMainWindow &w = heardProgram.Window();
    PressKey(w.tree, VK_RETURN);
    REQUIRE(WaitFor([&] { return w.StatusText() == "4,000 files read"; }, 120));
    w.WaitUntilTakingInput();
    Type(w.newName, L"NEW");
    w.WaitUntilTakingInput();
    const TAccessibleObject status(w.status);
    const std::string matching = "4,000 of 4,000 files match";
    REQUIRE(status.Name() == matching);

    const std::string first = maps / nameOf(0);
    const ULONGLONG unwritten = LastWritten(first);
    const TAccessibleObject button(w.button);
    REQUIRE(button.object->accDoDefaultAction(TAccessibleObject::Child(CHILDID_SELF)) == S_OK);
    // Once the pass has written its first file, and until it has ended, the status bar is
    // asked its name over and over. Before its first progress shows the line still says what
    // it said before the pass: an answer that says so was given while the pass ran.
    const std::string outcome = "4,000 files renamed. Ctrl+Z takes it back";
    int answeredEarly = 0, asked = 0;
    double longest = 0;
    const bool ended = WaitFor(
        [&] {
            if (LastWritten(first) == unwritten)
                return false;
            const auto start = std::chrono::steady_clock::now();
            const std::string name = status.Name();
            longest = std::max(longest, std::chrono::duration<double>(
                                            std::chrono::steady_clock::now() - start)
                                            .count());
            ++asked;
            answeredEarly += name == matching ? 1 : 0;
            return name == outcome;
        },
        120);
    CHECK(ended);
    MESSAGE(asked, " questions during the rename, ", answeredEarly,
            " answered before its first progress; the longest answer took ", longest, " s");
    CHECK(answeredEarly > 0);
    CHECK(ReadRscName(maps / nameOf(kFiles - 1)) == "NEW");
}
