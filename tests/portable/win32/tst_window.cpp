// The real maprsc.exe driven the way a user's automation would: started in a directory of
// map files, its window and controls found by class, their places checked against the
// design at its size and at others, the keyboard and the mouse used on it, a directory
// opened, the names typed and the button pressed, the files checked on disk.

#include "Fixtures.h"
#include "ScreenDpi.h"
#include "WindowDriver.h"

#include <doctest/doctest.h>

#include <windows.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <iterator>
#include <map>
#include <string>
#include <vector>

namespace {

// Designed pixels at 96 dpi on a screen of dpi pixels per inch.
int Scaled(int pixels, int dpi) {
    return MulDiv(pixels, dpi, 96);
}

struct TPlace {
    const char *name;
    HWND window;
    RECT place; // within the parent's client area
    bool checkHeight;
};

// Where the design puts each control in a form whose client area is width by height pixels:
// the bottom panel keeps its height across the bottom, the left panel its width down the
// rest, the map list takes what is left; the status line ends 8 pixels short of its panel's
// right edge; the other controls keep their designed places in their panels.
std::vector<TPlace> DesignedPlaces(const TMainWindow &w, int width, int height, int dpi) {
    const auto at = [](int left, int top, int across, int down) {
        return RECT{left, top, left + across, top + down};
    };
    const auto scaled = [dpi](int pixels) { return Scaled(pixels, dpi); };
    const auto designed = [&](int left, int top, int across, int down) {
        return at(scaled(left), scaled(top), scaled(across), scaled(down));
    };
    const int bottomHeight = scaled(93);
    const int leftWidth = scaled(159);
    const int above = std::max(0, height - bottomHeight);
    return {
        {"map list", w.list, at(leftWidth, 0, std::max(0, width - leftWidth), above), true},
        {"left panel", w.leftPanel, at(0, 0, leftWidth, above), true},
        {"bottom panel", w.bottomPanel, at(0, height - bottomHeight, width, bottomHeight), true},
        {"status line", w.status,
         at(scaled(113), scaled(59), std::max(0, width - scaled(8) - scaled(113)), scaled(25)),
         true},
        {"drive box", w.drives, designed(2, 3, 151, 19), true},
        {"directory tree", w.tree, designed(0, 24, 153, 321), true},
        {"old name label", w.oldNameLabel, designed(8, 7, 94, 21), true},
        {"new name label", w.newNameLabel, designed(8, 31, 94, 21), true},
        {"old name box", w.oldName, designed(100, 7, 214, 21), true},
        {"new name box", w.newName, designed(100, 31, 214, 21), true},
        {"button", w.button, designed(8, 59, 97, 25), true},
    };
}

// The controls that are not where the design puts them for the form's present size, with
// where they are: empty when all are.
std::string Misplaced(const TMainWindow &w, int dpi) {
    RECT client;
    GetClientRect(w.form, &client);
    std::string wrong;
    for (const TPlace &expected : DesignedPlaces(w, client.right, client.bottom, dpi)) {
        const RECT place = PlaceOf(expected.window);
        const RECT &e = expected.place;
        if (place.left != e.left || place.top != e.top || place.right != e.right ||
            (expected.checkHeight && place.bottom != e.bottom))
            wrong += std::string(expected.name) + " at " + std::to_string(place.left) + "," +
                     std::to_string(place.top) + " to " + std::to_string(place.right) + "," +
                     std::to_string(place.bottom) + " instead of " + std::to_string(e.left) + "," +
                     std::to_string(e.top) + " to " + std::to_string(e.right) + "," +
                     std::to_string(e.bottom) + "; ";
    }
    return wrong;
}

// Tab, or Shift+Tab, pressed while the focus is on from. The program reads Shift's state as
// the key arrives, so it is held in the key state that this thread then shares with the
// program's, until the focus has moved.
void PressTab(const TRunningProgram &program, HWND from, bool shift) {
    if (!shift) {
        PressKey(from, VK_TAB);
        return;
    }
    REQUIRE(AttachThreadInput(GetCurrentThreadId(), program.Thread(), TRUE));
    BYTE keys[256];
    GetKeyboardState(keys);
    keys[VK_SHIFT] |= 0x80;
    keys[VK_LSHIFT] |= 0x80;
    SetKeyboardState(keys);
    PressKey(from, VK_TAB);
    WaitFor([&] { return program.Focused() != from; }, 5);
    keys[VK_SHIFT] &= 0x7F;
    keys[VK_LSHIFT] &= 0x7F;
    SetKeyboardState(keys);
    AttachThreadInput(GetCurrentThreadId(), program.Thread(), FALSE);
}

// key pressed on window with Ctrl (and Shift) held, in the key state that this thread shares
// with the program's until done holds. The focus moves to window first, as keys go where the
// focus is.
void PressWithControl(const TRunningProgram &program, HWND window, WPARAM key, bool shift,
                      const std::function<bool()> &done) {
    REQUIRE(AttachThreadInput(GetCurrentThreadId(), program.Thread(), TRUE));
    SetFocus(window);
    BYTE keys[256];
    GetKeyboardState(keys);
    const int held[] = {VK_CONTROL, VK_LCONTROL, VK_SHIFT, VK_LSHIFT};
    for (int k : held)
        if (shift || (k != VK_SHIFT && k != VK_LSHIFT))
            keys[k] |= 0x80;
    SetKeyboardState(keys);
    PressKey(window, key);
    CHECK(WaitFor(done));
    for (int k : held)
        keys[k] &= 0x7F;
    SetKeyboardState(keys);
    AttachThreadInput(GetCurrentThreadId(), program.Thread(), FALSE);
}

// A double click with the left button at the middle of a list box's line.
void DoubleClickLine(HWND list, int line) {
    RECT item = {};
    REQUIRE(SendMessageW(list, LB_GETITEMRECT, static_cast<WPARAM>(line),
                         reinterpret_cast<LPARAM>(&item)) != LB_ERR);
    const LPARAM point = MAKELPARAM((item.left + item.right) / 2, (item.top + item.bottom) / 2);
    PostMessageW(list, WM_LBUTTONDOWN, MK_LBUTTON, point);
    PostMessageW(list, WM_LBUTTONUP, 0, point);
    PostMessageW(list, WM_LBUTTONDBLCLK, MK_LBUTTON, point);
    PostMessageW(list, WM_LBUTTONUP, 0, point);
}

// The line of the drive box that shows drive letter ("N:"), or -1.
LRESULT DriveIndex(HWND drives, const char *letter) {
    const LRESULT count = SendMessageW(drives, CB_GETCOUNT, 0, 0);
    for (LRESULT i = 0; i < count; ++i) {
        wchar_t text[300] = {};
        SendMessageW(drives, CB_GETLBTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(text));
        if (CompareStringOrdinal(text, 2, Wide(letter).c_str(), 2, TRUE) == CSTR_EQUAL)
            return i;
    }
    return -1;
}

// A drive chosen as a user chooses it: the selection, then the notification it sends.
void ChooseDrive(HWND drives, LRESULT index) {
    REQUIRE(index >= 0);
    SendMessageW(drives, CB_SETCURSEL, static_cast<WPARAM>(index), 0);
    PostMessageW(GetParent(drives), WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(drives), CBN_SELCHANGE),
                 reinterpret_cast<LPARAM>(drives));
}

int LineOf(HWND list, const std::string &text) {
    const std::vector<std::string> lines = Entries(list);
    for (std::size_t i = 0; i < lines.size(); ++i)
        if (lines[i] == text)
            return static_cast<int>(i);
    return -1;
}

} // namespace

TEST_CASE("The window opens with the designed controls, lists, decorates and renames") {
    SetProcessDPIAware();
    TTempDirectory maps;
    MakeNamedMap(maps / "b.sit", "OLDER");
    MakeNamedMap(maps / "A.map", "OLD");
    MakeNamedMap(maps / "c.map", "other");
    WriteWholeFile(maps / "notes.txt", "not a map");
    MakeDirectory(maps / "sub");

    TRunningProgram program(maps.Path());
    const TMainWindow w(program.Form());

    const int dpi = ScreenDpi();
    RECT client;
    GetClientRect(w.form, &client);
    CHECK(client.right == Scaled(406, dpi));
    CHECK(client.bottom == Scaled(444, dpi));
    CHECK(Misplaced(w, dpi) == "");

    // The lines of both lists are as high as designed.
    CHECK(SendMessageW(w.list, LB_GETITEMHEIGHT, 0, 0) == Scaled(13, dpi));
    CHECK(SendMessageW(w.tree, LB_GETITEMHEIGHT, 0, 0) == Scaled(16, dpi));

    wchar_t caption[64] = {};
    GetWindowTextW(w.button, caption, 64);
    CHECK(Narrow(caption) == "Переименовать");

    // The system's own class beneath each control's name.
    for (const auto &[control, standard] : std::map<HWND, std::wstring>{{w.list, L"ListBox"},
                                                                        {w.oldName, L"Edit"},
                                                                        {w.button, L"Button"},
                                                                        {w.drives, L"ComboBox"}}) {
        wchar_t real[64] = {};
        RealGetWindowClassW(control, real, 64);
        // Across processes Wine answers with the superclass's own name.
        INFO(Narrow(ClassOf(control)), " is ", Narrow(real));
        CHECK((lstrcmpiW(real, standard.c_str()) == 0 || ClassOf(control) == real));
    }

    // At start the files show by name alone, sorted without regard to case.
    CHECK(Entries(w.list) == std::vector<std::string>{"A.map", "b.sit", "c.map"});
    CHECK(w.StatusText() == "Open a directory to read the Rsc names");

    // Enter in the tree opens its current line, the working directory: the names are read.
    PressKey(w.tree, VK_RETURN);
    const std::vector<std::string> decorated = {"A.map \\ OLD", "b.sit \\ OLDER", "c.map \\ other"};
    CHECK(WaitFor([&] { return Entries(w.list) == decorated; }));
    CHECK(WaitFor([&] { return w.StatusText() == "3 files read"; }));
    w.WaitUntilTakingInput();

    Type(w.oldName, L"OLD");
    Type(w.newName, L"NEW");
    CHECK(WaitFor([&] { return AskedText(w.oldName) == "OLD" && AskedText(w.newName) == "NEW"; }));
    // The old name picks the entries that the button will write.
    CHECK(WaitFor([&] { return w.StatusText() == "2 of 3 files match"; }));
    PressKey(w.button, VK_RETURN);
    const std::vector<std::string> renamed = {"A.map \\ NEW", "b.sit \\ NEW", "c.map \\ other"};
    CHECK(WaitFor([&] { return Entries(w.list) == renamed; }));
    CHECK(WaitFor([&] { return w.StatusText() == "2 files renamed. Ctrl+Z takes it back"; }));
    CHECK(ReadWholeFile(maps / "A.map") == MapBytes(std::string("NEW.rsc\0", 8)));
    // Longer name, shorter new one: the rest of the old field stays.
    std::string expected = MapBytes(std::string("OLDER.rsc\0", 10));
    expected.replace(288, 8, std::string("NEW.rsc\0", 8));
    CHECK(ReadWholeFile(maps / "b.sit") == expected);
    CHECK(ReadWholeFile(maps / "c.map") == MapBytes(std::string("other.rsc\0", 10)));

    // Closed once the pass is over: the window stays while one runs.
    w.WaitUntilTakingInput();
    PostMessageW(w.form, WM_CLOSE, 0, 0);
    CHECK(program.Ended(20));
}

TEST_CASE("At 150 %, resized larger, smaller and back, the controls follow the design") {
    SetProcessDPIAware();
    TTempDirectory maps;
    MakeNamedMap(maps / "a.map", "OLD");
    constexpr int kDpi = 144;
    const TScreenDpi screen(kDpi);
    TRunningProgram program(maps.Path());
    const TMainWindow w(program.Form());
    REQUIRE(Misplaced(w, kDpi) == "");
    // 13 and 16 pixels at 96 dpi, rounded.
    CHECK(SendMessageW(w.list, LB_GETITEMHEIGHT, 0, 0) == 20);
    CHECK(SendMessageW(w.tree, LB_GETITEMHEIGHT, 0, 0) == 24);

    RECT outer;
    GetWindowRect(w.form, &outer);
    const int designedWidth = outer.right - outer.left;
    const int designedHeight = outer.bottom - outer.top;
    // Outer sizes; the system may keep a window larger than asked (its smallest size for a
    // window with a caption), so the design is checked against the client area it got.
    const struct {
        const char *name;
        int width, height;
        bool cutOff; // lower than the bottom panel and narrower than the left one
    } sizes[] = {
        {"larger", designedWidth + Scaled(300, kDpi), designedHeight + Scaled(200, kDpi), false},
        {"narrower and lower", designedWidth - Scaled(150, kDpi),
         designedHeight - Scaled(150, kDpi), false},
        {"tiny", Scaled(120, kDpi), Scaled(60, kDpi), true},
        // Both panels come back whole.
        {"larger again", designedWidth + Scaled(40, kDpi), designedHeight + Scaled(30, kDpi),
         false},
        {"as designed", designedWidth, designedHeight, false},
    };
    for (const auto &size : sizes) {
        INFO(std::string(size.name));
        SetWindowPos(w.form, nullptr, 0, 0, size.width, size.height,
                     SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
        CHECK(WaitFor([&] { return Misplaced(w, kDpi) == ""; }, 5));
        CHECK(Misplaced(w, kDpi) == "");
        if (size.cutOff) {
            RECT client;
            GetClientRect(w.form, &client);
            CHECK(client.bottom < Scaled(93, kDpi));
            CHECK(client.right < Scaled(159, kDpi));
        }
    }
    RECT client;
    GetClientRect(w.form, &client);
    CHECK(client.right == Scaled(406, kDpi));
    CHECK(client.bottom == Scaled(444, kDpi));
}

TEST_CASE("Tab and Shift+Tab follow the focus order; a double click in the tree opens a line") {
    SetProcessDPIAware();
    TTempDirectory maps;
    MakeNamedMap(maps / "a.map", "OLD");
    MakeDirectory(maps / "inner");
    MakeNamedMap(PathIn(maps / "inner", "x.map"), "INNER");
    MakeNamedMap(PathIn(maps / "inner", "y.sit"), "ALSO");
    TRunningProgram program(maps.Path());
    const TMainWindow w(program.Form());

    // Focus starts on the list; Tab goes the design's way, the new name before the old one,
    // round to the list again, and Shift+Tab the other way.
    CHECK(WaitFor([&] { return program.Focused() == w.list; }));
    const std::vector<HWND> order = {w.list,    w.drives, w.tree, w.newName,
                                     w.oldName, w.button, w.list};
    for (const bool shift : {false, true}) {
        for (std::size_t i = 1; i < order.size(); ++i) {
            const HWND from = program.Focused();
            const HWND next = shift ? order[order.size() - 1 - i] : order[i];
            INFO(std::string(shift ? "Shift+Tab " : "Tab "), i, " from ", Narrow(ClassOf(from)));
            PressTab(program, from, shift);
            CHECK(WaitFor([&] { return program.Focused() == next; }, 5));
        }
    }

    // A double click on a subdirectory's line opens it: the tree moves there, and the list
    // is refilled with its files and their names read.
    const int inner = LineOf(w.tree, "inner");
    REQUIRE(inner >= 0);
    program.WaitUntilIdle();
    DoubleClickLine(w.tree, inner);
    CHECK(WaitFor([&] {
        return Entries(w.list) == std::vector<std::string>{"x.map \\ INNER", "y.sit \\ ALSO"};
    }));
    CHECK(WaitFor([&] { return w.StatusText() == "2 files read"; }));
    const std::vector<std::string> lines = Entries(w.tree);
    REQUIRE(!lines.empty());
    CHECK(lines.back() == "inner");
    CHECK(SendMessageW(w.tree, LB_GETCURSEL, 0, 0) == static_cast<LRESULT>(lines.size() - 1));

    // A double click on its parent's line goes back up.
    w.WaitUntilTakingInput();
    DoubleClickLine(w.tree, static_cast<int>(lines.size()) - 2);
    CHECK(WaitFor([&] { return Entries(w.list) == std::vector<std::string>{"a.map \\ OLD"}; }));
    CHECK(LineOf(w.tree, "inner") == static_cast<int>(lines.size()) - 1);
}

TEST_CASE("A drive that is not ready shows the system's text, the tree and list stay; a ready one "
          "opens") {
    SetProcessDPIAware();
    // A drive of the prefix whose folder is there when the program lists its drives and
    // gone when the drive is chosen, as a card taken out of its reader.
    const char *letter = std::getenv("MAPRSC_TEST_UNREADY_DRIVE");
    const char *folder = std::getenv("MAPRSC_TEST_UNREADY_FOLDER");
    REQUIRE(letter != nullptr);
    REQUIRE(folder != nullptr);
    const std::wstring target = Wide(WindowsPath(folder));
    CreateDirectoryW(target.c_str(), nullptr);

    TTempDirectory maps;
    MakeNamedMap(maps / "a.map", "OLD");
    MakeNamedMap(maps / "b.map", "OTHER");
    TRunningProgram program(maps.Path());
    const TMainWindow w(program.Form());
    PressKey(w.tree, VK_RETURN);
    REQUIRE(WaitFor([&] { return w.StatusText() == "2 files read"; }));
    w.WaitUntilTakingInput();

    const LRESULT unready = DriveIndex(w.drives, letter);
    INFO("drive ", std::string(letter));
    REQUIRE(unready >= 0);
    const LRESULT before = SendMessageW(w.drives, CB_GETCURSEL, 0, 0);
    REQUIRE(before >= 0);
    REQUIRE(before != unready);
    const std::vector<std::string> treeBefore = Entries(w.tree);
    const std::vector<std::string> listBefore = Entries(w.list);
    const std::string statusBefore = w.StatusText();

    REQUIRE(RemoveDirectoryW(target.c_str()));
    // What the system says when that drive's root is listed.
    const std::wstring root = Wide(std::string(letter) + "\\");
    WIN32_FIND_DATAW found;
    const HANDLE search = FindFirstFileW((root + L"*").c_str(), &found);
    REQUIRE(search == INVALID_HANDLE_VALUE);
    const DWORD error = GetLastError();

    ChooseDrive(w.drives, unready);
    HWND box = nullptr;
    REQUIRE(WaitFor([&] { return (box = ErrorBox(w.form)) != nullptr; }));
    const std::string message = ErrorBoxText(box);
    INFO(message);
    // The root written as Windows writes it, its letter a capital.
    CHECK(message == "Cannot read directory \"" + Narrow(root) + "\". " + SystemText(error));
    DismissErrorBox(box);
    CHECK(WaitFor([&] { return ErrorBox(w.form) == nullptr; }));

    CHECK(SendMessageW(w.drives, CB_GETCURSEL, 0, 0) == before);
    CHECK(Entries(w.tree) == treeBefore);
    CHECK(Entries(w.list) == listBefore);
    CHECK(w.StatusText() == statusBefore);
    // The window goes on working.
    program.WaitUntilIdle();
    Type(w.oldName, L"OLD");
    CHECK(WaitFor([&] { return w.StatusText() == "1 of 2 files match"; }));

    // A drive that is ready: the tree moves to its root, and its files are read.
    const char *ready = std::getenv("MAPRSC_TEST_DRIVE");
    REQUIRE(ready != nullptr);
    const std::string stem = "window-" + std::to_string(GetCurrentProcessId()) + "-";
    MakeNamedMap(std::string(ready) + "\\" + stem + "on-t.map", "ONT");
    w.WaitUntilTakingInput();
    ChooseDrive(w.drives, DriveIndex(w.drives, ready));
    CHECK(WaitFor([&] { return LineOf(w.list, stem + "on-t.map \\ ONT") >= 0; }));
    // The root's one line, its letter a capital.
    const std::vector<std::string> lines = Entries(w.tree);
    REQUIRE(!lines.empty());
    CHECK(SendMessageW(w.tree, LB_GETCURSEL, 0, 0) == 0);
    CHECK(lines[0] == std::string(ready) + "\\");
    CHECK(SendMessageW(w.drives, CB_GETCURSEL, 0, 0) == DriveIndex(w.drives, ready));
    DeleteFileW(Wide(std::string(ready) + "\\" + stem + "on-t.map").c_str());
}

TEST_CASE("The map list's entries asked for in the ANSI form") {
    SetProcessDPIAware();
    TTempDirectory maps;
    MakeNamedMap(maps / "a.map", "OLD");
    MakeNamedMap(maps / "bb.map", "NAME");
    TRunningProgram program(maps.Path());
    const TMainWindow w(program.Form());
    PressKey(w.tree, VK_RETURN);
    REQUIRE(WaitFor([&] { return w.StatusText() == "2 files read"; }));

    for (const auto &[index, text] :
         std::map<int, std::string>{{0, "a.map \\ OLD"}, {1, "bb.map \\ NAME"}}) {
        INFO(index);
        CHECK(SendMessageA(w.list, LB_GETTEXTLEN, static_cast<WPARAM>(index), 0) ==
              static_cast<LRESULT>(text.size()));
        char buffer[256];
        std::fill(std::begin(buffer), std::end(buffer), '\x7F');
        const LRESULT got = SendMessageA(w.list, LB_GETTEXT, static_cast<WPARAM>(index),
                                         reinterpret_cast<LPARAM>(buffer));
        CHECK(got == static_cast<LRESULT>(text.size()));
        // Windows converts the list's wide answer for an ANSI caller in another process;
        // Wine hands it back unconverted, so there the buffer holds the text's UTF-16.
        const std::string ansi(buffer, text.size());
        std::string wide;
        for (const char c : text)
            wide += std::string{c, '\0'};
        const std::string unconverted(buffer, wide.size());
        CHECK((ansi == text || unconverted == wide));
    }
    CHECK(SendMessageA(w.list, LB_GETTEXT, 2, 0) == LB_ERR);
}

TEST_CASE("A file held open stops the rename at it with the error box; the window goes on") {
    SetProcessDPIAware();
    TTempDirectory maps;
    for (const char *name : {"a.map", "b.map", "c.map"})
        MakeNamedMap(maps / name, "OLD");

    TRunningProgram program(maps.Path());
    const TMainWindow w(program.Form());

    PressKey(w.tree, VK_RETURN);
    REQUIRE(WaitFor([&] { return w.StatusText() == "3 files read"; }));
    w.WaitUntilTakingInput();
    Type(w.oldName, L"OLD");
    Type(w.newName, L"NEW");
    REQUIRE(WaitFor([&] { return AskedText(w.newName) == "NEW"; }));

    // Another process (this one) has b.map open, as a viewer would.
    const HANDLE held = CreateFileW(Wide(maps / "b.map").c_str(), GENERIC_READ,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    REQUIRE(held != INVALID_HANDLE_VALUE);
    // Pressed by a click this time.
    PostMessageW(w.button, BM_CLICK, 0, 0);

    HWND box = nullptr;
    REQUIRE(WaitFor([&] { return (box = ErrorBox(w.form)) != nullptr; }));
    const std::string message = ErrorBoxText(box);
    INFO(message);
    CHECK(message ==
          "Cannot open file \"" + maps / "b.map" + "\". " + SystemText(ERROR_SHARING_VIOLATION));
    DismissErrorBox(box);
    CHECK(WaitFor([&] { return ErrorBox(w.form) == nullptr; }));

    // The files before it are done; it and the ones after it are untouched.
    CHECK(ReadWholeFile(maps / "a.map") == MapBytes(std::string("NEW.rsc\0", 8)));
    CHECK(ReadWholeFile(maps / "b.map") == MapBytes(std::string("OLD.rsc\0", 8)));
    CHECK(ReadWholeFile(maps / "c.map") == MapBytes(std::string("OLD.rsc\0", 8)));
    CHECK(WaitFor([&] { return w.StatusText() == "Stopped at b.map. Ctrl+Z takes it back"; }));
    CHECK(Entries(w.list) ==
          std::vector<std::string>{"a.map \\ NEW", "b.map \\ OLD", "c.map \\ OLD"});
    CloseHandle(held);

    // The window goes on working: pressed again, the button finishes the rest.
    program.WaitUntilIdle();
    PressKey(w.button, VK_RETURN);
    CHECK(WaitFor([&] { return w.StatusText() == "2 files renamed. Ctrl+Z takes it back"; }));
    for (const char *name : {"a.map", "b.map", "c.map"})
        CHECK(ReadWholeFile(maps / name) == MapBytes(std::string("NEW.rsc\0", 8)));
}

TEST_CASE("Ctrl+Z takes a rename back byte for byte, from the list or an edit box with nothing "
          "to undo of its own; Ctrl+Y does it again") {
    SetProcessDPIAware();
    TTempDirectory maps;
    MakeNamedMap(maps / "a.map", "topo100");
    MakeMap(maps / "b.map", std::string("topo50.rsc\0", 11), 300); // ends inside the new field
    MakeNamedMap(maps / "c.map", "other");
    const auto files = [&] {
        std::map<std::string, std::string> now;
        for (const char *name : {"a.map", "b.map", "c.map"})
            now[name] = ReadWholeFile(maps / name);
        return now;
    };
    const auto before = files();

    TRunningProgram program(maps.Path());
    const TMainWindow w(program.Form());
    PressKey(w.tree, VK_RETURN);
    REQUIRE(WaitFor([&] { return w.StatusText() == "3 files read"; }));
    const std::vector<std::string> shownBefore = Entries(w.list);
    w.WaitUntilTakingInput();
    Type(w.oldName, L"topo");
    Type(w.newName, L"longer name");
    REQUIRE(WaitFor([&] { return AskedText(w.newName) == "longer name"; }));
    PressKey(w.button, VK_RETURN);
    REQUIRE(WaitFor([&] { return w.StatusText() == "2 files renamed. Ctrl+Z takes it back"; }));
    const auto renamed = files();
    CHECK(renamed.at("b.map").size() == 288 + std::string("longer name.rsc").size() + 1);

    // The new name's box has typing of its own: Ctrl+Z there undoes that, not the rename.
    w.WaitUntilTakingInput();
    PressWithControl(program, w.newName, 'Z', false,
                     [&] { return AskedText(w.newName) != "longer name"; });
    CHECK(files() == renamed);

    PressWithControl(program, w.list, 'Z', false,
                     [&] { return w.StatusText() == "2 files restored"; });
    CHECK(files() == before);
    CHECK(Entries(w.list) == shownBefore);

    w.WaitUntilTakingInput();
    PressWithControl(program, w.list, 'Y', false, [&] {
        return w.StatusText() == "2 files renamed. Ctrl+Z takes it back";
    });
    CHECK(files() == renamed);
    w.WaitUntilTakingInput();
    PressWithControl(program, w.button, 'Z', true,
                     [&] { return w.StatusText() == "Nothing to do again here"; });
    w.WaitUntilTakingInput();
    PressWithControl(program, w.button, 'Z', false,
                     [&] { return w.StatusText() == "2 files restored"; });
    CHECK(files() == before);
}
