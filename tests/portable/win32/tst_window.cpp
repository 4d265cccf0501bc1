// The real maprsc.exe driven the way a user's automation would: started in a directory of
// map files, its window and controls found by class, their places checked against the
// design, a directory opened, the names typed and the button pressed, the files checked on
// disk. MAPRSC_EXE holds the program's path (a Linux path, which Wine reaches through Z:).

#include "Fixtures.h"

#include <doctest/doctest.h>

#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace {

std::wstring Wide(const std::string &utf8) {
    const int length =
        MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(length), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), wide.data(),
                        length);
    return wide;
}

std::string Narrow(const std::wstring &wide) {
    const int length = WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()),
                                           nullptr, 0, nullptr, nullptr);
    std::string utf8(static_cast<std::size_t>(length), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), utf8.data(), length,
                        nullptr, nullptr);
    return utf8;
}

std::wstring ProgramPath() {
    const char *path = std::getenv("MAPRSC_EXE");
    REQUIRE(path != nullptr);
    std::string windows = path;
    if (!windows.empty() && windows[0] == '/') {
        for (char &c : windows)
            if (c == '/')
                c = '\\';
        windows = "Z:" + windows;
    }
    return Wide(windows);
}

// Waits up to seconds for done to hold.
bool WaitFor(const std::function<bool()> &done, int seconds = 20) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (!done()) {
        if (std::chrono::steady_clock::now() > until)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
}

std::wstring ClassOf(HWND window) {
    wchar_t name[256] = {};
    GetClassNameW(window, name, 256);
    return name;
}

using TByClass = std::map<std::wstring, std::vector<HWND>>;

BOOL CALLBACK NoteChild(HWND child, LPARAM into) {
    (*reinterpret_cast<TByClass *>(into))[ClassOf(child)].push_back(child);
    return TRUE;
}

TByClass ChildrenByClass(HWND form) {
    TByClass found;
    EnumChildWindows(form, NoteChild, reinterpret_cast<LPARAM>(&found));
    return found;
}

// A control's place within its parent's client area.
RECT PlaceOf(HWND window) {
    RECT place;
    GetWindowRect(window, &place);
    MapWindowPoints(nullptr, GetParent(window), reinterpret_cast<POINT *>(&place), 2);
    return place;
}

std::string EntryText(HWND list, int index) {
    const LRESULT length = SendMessageW(list, LB_GETTEXTLEN, static_cast<WPARAM>(index), 0);
    if (length < 0)
        return "<none>";
    std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
    const LRESULT got = SendMessageW(list, LB_GETTEXT, static_cast<WPARAM>(index),
                                     reinterpret_cast<LPARAM>(text.data()));
    if (got < 0)
        return "<none>";
    text.resize(static_cast<std::size_t>(got));
    return Narrow(text);
}

std::vector<std::string> Entries(HWND list) {
    std::vector<std::string> entries;
    const LRESULT count = SendMessageW(list, LB_GETCOUNT, 0, 0);
    for (int i = 0; i < count; ++i)
        entries.push_back(EntryText(list, i));
    return entries;
}

// An edit box's text, asked of its window (the window's caption is not what was typed).
std::string EditText(HWND edit) {
    wchar_t text[256] = {};
    SendMessageW(edit, WM_GETTEXT, 256, reinterpret_cast<LPARAM>(text));
    return Narrow(text);
}

void Type(HWND edit, const std::wstring &text) {
    for (const wchar_t c : text)
        PostMessageW(edit, WM_CHAR, c, 1);
}

void PressEnter(HWND window) {
    PostMessageW(window, WM_KEYDOWN, VK_RETURN, 1);
    PostMessageW(window, WM_KEYUP, VK_RETURN, 1 | (1u << 30) | (1u << 31));
}

class TRunningProgram {
public:
    explicit TRunningProgram(const std::string &directory) {
        STARTUPINFOW startup = {};
        startup.cb = sizeof startup;
        std::wstring commandLine = L"\"" + ProgramPath() + L"\"";
        REQUIRE(CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr,
                               Wide(directory).c_str(), &startup, &process_));
    }
    ~TRunningProgram() {
        if (form_)
            PostMessageW(form_, WM_CLOSE, 0, 0);
        if (WaitForSingleObject(process_.hProcess, 10000) != WAIT_OBJECT_0)
            TerminateProcess(process_.hProcess, 1);
        CloseHandle(process_.hThread);
        CloseHandle(process_.hProcess);
    }
    TRunningProgram(const TRunningProgram &) = delete;
    TRunningProgram &operator=(const TRunningProgram &) = delete;

    HWND Form() {
        WaitFor([this] {
            form_ = FindWindowW(L"TForm1", L"Form1");
            return form_ != nullptr && IsWindowVisible(form_);
        });
        return form_;
    }
    DWORD Thread() const { return process_.dwThreadId; }
    // Waits until the program waits for input: what is sent to it from now on is not taken
    // for input made during a pass.
    void WaitUntilIdle() const { WaitForInputIdle(process_.hProcess, 10000); }
    bool Ended(int seconds) const {
        return WaitForSingleObject(process_.hProcess, static_cast<DWORD>(seconds) * 1000) ==
               WAIT_OBJECT_0;
    }

private:
    PROCESS_INFORMATION process_ = {};
    HWND form_ = nullptr;
};

// The error box that the program shows, owned by its window, or null.
HWND ErrorBox(HWND form) {
    HWND box = nullptr;
    while ((box = FindWindowExW(nullptr, box, L"#32770", L"maprsc")) != nullptr)
        if (GetWindow(box, GW_OWNER) == form)
            return box;
    return nullptr;
}

struct TDesigned {
    const wchar_t *className;
    int index; // among the controls of that class, ordered by top then left
    int left, top, width, height;
    bool checkHeight;
};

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
    const HWND form = program.Form();
    REQUIRE(form != nullptr);

    const HDC screen = GetDC(nullptr);
    const int dpi = GetDeviceCaps(screen, LOGPIXELSY);
    ReleaseDC(nullptr, screen);
    const auto scaled = [dpi](int pixels) { return MulDiv(pixels, dpi, 96); };

    RECT client;
    GetClientRect(form, &client);
    CHECK(client.right == scaled(406));
    CHECK(client.bottom == scaled(444));

    std::map<std::wstring, std::vector<HWND>> controls = ChildrenByClass(form);
    const std::map<std::wstring, std::size_t> counts = {
        {L"TFileListBox", 1}, {L"TPanel", 2}, {L"TDriveComboBox", 1}, {L"TDirectoryListBox", 1},
        {L"TLabel", 2},       {L"TEdit", 2},  {L"TButton", 1},        {L"TStatusLine", 1}};
    for (const auto &[className, count] : counts) {
        INFO(Narrow(className));
        REQUIRE(controls[className].size() == count);
    }
    for (auto &[className, windows] : controls)
        std::sort(windows.begin(), windows.end(), [](HWND a, HWND b) {
            const RECT pa = PlaceOf(a), pb = PlaceOf(b);
            return pa.top != pb.top ? pa.top < pb.top : pa.left < pb.left;
        });

    const TDesigned designed[] = {
        {L"TFileListBox", 0, 159, 0, 247, 351, true},
        {L"TPanel", 0, 0, 0, 159, 351, true},
        {L"TPanel", 1, 0, 351, 406, 93, true},
        {L"TDriveComboBox", 0, 2, 3, 151, 0, false},
        {L"TDirectoryListBox", 0, 0, 24, 153, 321, true},
        {L"TLabel", 0, 8, 7, 94, 21, true},
        {L"TLabel", 1, 8, 31, 94, 21, true},
        {L"TEdit", 0, 100, 7, 214, 21, true},
        {L"TEdit", 1, 100, 31, 214, 21, true},
        {L"TButton", 0, 8, 59, 97, 25, true},
    };
    for (const TDesigned &control : designed) {
        INFO(Narrow(control.className), " ", control.index);
        const RECT place = PlaceOf(controls[control.className][control.index]);
        CHECK(place.left == scaled(control.left));
        CHECK(place.top == scaled(control.top));
        CHECK(place.right - place.left == scaled(control.width));
        if (control.checkHeight)
            CHECK(place.bottom - place.top == scaled(control.height));
    }
    const HWND list = controls[L"TFileListBox"][0];
    const HWND tree = controls[L"TDirectoryListBox"][0];
    const HWND oldName = controls[L"TEdit"][0];
    const HWND newName = controls[L"TEdit"][1];
    const HWND button = controls[L"TButton"][0];

    wchar_t caption[64] = {};
    GetWindowTextW(button, caption, 64);
    CHECK(Narrow(caption) == "Переименовать");

    // The system's own class beneath each control's name.
    for (const auto &[className, standard] :
         std::map<std::wstring, std::wstring>{{L"TFileListBox", L"ListBox"},
                                              {L"TEdit", L"Edit"},
                                              {L"TButton", L"Button"},
                                              {L"TDriveComboBox", L"ComboBox"}}) {
        wchar_t real[64] = {};
        RealGetWindowClassW(controls[className][0], real, 64);
        // Across processes Wine answers with the superclass's own name.
        INFO(Narrow(className), " is ", Narrow(real));
        CHECK((lstrcmpiW(real, standard.c_str()) == 0 || className == real));
    }

    // Focus starts on the list, and Tab follows the design's order, the new name before the
    // old one, round to the list again.
    const auto focused = [&program] {
        GUITHREADINFO focus = {};
        focus.cbSize = sizeof focus;
        return GetGUIThreadInfo(program.Thread(), &focus) ? focus.hwndFocus : nullptr;
    };
    CHECK(WaitFor([&] { return focused() == list; }));
    const HWND tabOrder[] = {controls[L"TDriveComboBox"][0], tree, newName, oldName, button, list};
    for (const HWND next : tabOrder) {
        const HWND from = focused();
        PostMessageW(from, WM_KEYDOWN, VK_TAB, 1);
        PostMessageW(from, WM_KEYUP, VK_TAB, 1 | (1u << 30) | (1u << 31));
        CHECK(WaitFor([&] { return focused() == next; }, 5));
    }

    const HWND status = controls[L"TStatusLine"][0];
    const auto statusText = [status] {
        wchar_t text[256] = {};
        GetWindowTextW(status, text, 256);
        return Narrow(text);
    };

    // At start the files show by name alone, sorted without regard to case.
    CHECK(Entries(list) == std::vector<std::string>{"A.map", "b.sit", "c.map"});
    CHECK(statusText() == "Open a directory to read the Rsc names");

    // Enter in the tree opens its current line, the working directory: the names are read.
    PressEnter(tree);
    const std::vector<std::string> decorated = {"A.map \\ OLD", "b.sit \\ OLDER", "c.map \\ other"};
    CHECK(WaitFor([&] { return Entries(list) == decorated; }));
    CHECK(WaitFor([&] { return statusText() == "3 files read"; }));
    program.WaitUntilIdle();

    Type(oldName, L"OLD");
    Type(newName, L"NEW");
    CHECK(WaitFor([&] { return EditText(oldName) == "OLD" && EditText(newName) == "NEW"; }));
    // The old name picks the entries that the button will write.
    CHECK(WaitFor([&] { return statusText() == "2 of 3 files match"; }));
    PressEnter(button);
    const std::vector<std::string> renamed = {"A.map \\ NEW", "b.sit \\ NEW", "c.map \\ other"};
    CHECK(WaitFor([&] { return Entries(list) == renamed; }));
    CHECK(WaitFor([&] { return statusText() == "2 files renamed"; }));
    CHECK(ReadWholeFile(maps / "A.map") == MapBytes(std::string("NEW.rsc\0", 8)));
    // Longer name, shorter new one: the rest of the old field stays.
    std::string expected = MapBytes(std::string("OLDER.rsc\0", 10));
    expected.replace(288, 8, std::string("NEW.rsc\0", 8));
    CHECK(ReadWholeFile(maps / "b.sit") == expected);
    CHECK(ReadWholeFile(maps / "c.map") == MapBytes(std::string("other.rsc\0", 10)));

    PostMessageW(form, WM_CLOSE, 0, 0);
    CHECK(program.Ended(10));
}

TEST_CASE("A file held open stops the rename at it with the error box; the window goes on") {
    SetProcessDPIAware();
    TTempDirectory maps;
    for (const char *name : {"a.map", "b.map", "c.map"})
        MakeNamedMap(maps / name, "OLD");

    TRunningProgram program(maps.Path());
    const HWND form = program.Form();
    REQUIRE(form != nullptr);
    TByClass controls = ChildrenByClass(form);
    REQUIRE(controls[L"TEdit"].size() == 2);
    std::sort(controls[L"TEdit"].begin(), controls[L"TEdit"].end(),
              [](HWND a, HWND b) { return PlaceOf(a).top < PlaceOf(b).top; });
    const HWND list = controls[L"TFileListBox"].at(0);
    const HWND tree = controls[L"TDirectoryListBox"].at(0);
    const HWND button = controls[L"TButton"].at(0);
    const HWND status = controls[L"TStatusLine"].at(0);
    const auto statusText = [status] {
        wchar_t text[256] = {};
        GetWindowTextW(status, text, 256);
        return Narrow(text);
    };

    PressEnter(tree);
    REQUIRE(WaitFor([&] { return statusText() == "3 files read"; }));
    program.WaitUntilIdle();
    Type(controls[L"TEdit"][0], L"OLD");
    Type(controls[L"TEdit"][1], L"NEW");
    REQUIRE(WaitFor([&] { return EditText(controls[L"TEdit"][1]) == "NEW"; }));

    // Another process (this one) has b.map open, as a viewer would.
    const HANDLE held = CreateFileW(Wide(maps / "b.map").c_str(), GENERIC_READ,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    REQUIRE(held != INVALID_HANDLE_VALUE);
    // Pressed by a click this time.
    PostMessageW(button, BM_CLICK, 0, 0);

    HWND box = nullptr;
    REQUIRE(WaitFor([&] { return (box = ErrorBox(form)) != nullptr; }));
    wchar_t text[1024] = {};
    SendMessageW(GetDlgItem(box, 0xFFFF), WM_GETTEXT, 1024, reinterpret_cast<LPARAM>(text));
    const std::string message = Narrow(text);
    INFO(message);
    CHECK(message.rfind("Cannot open file \"", 0) == 0);
    CHECK(message.find("b.map\". ") != std::string::npos);
    SendMessageW(box, WM_COMMAND, IDOK, 0);
    CHECK(WaitFor([&] { return ErrorBox(form) == nullptr; }));

    // The files before it are done; it and the ones after it are untouched.
    CHECK(ReadWholeFile(maps / "a.map") == MapBytes(std::string("NEW.rsc\0", 8)));
    CHECK(ReadWholeFile(maps / "b.map") == MapBytes(std::string("OLD.rsc\0", 8)));
    CHECK(ReadWholeFile(maps / "c.map") == MapBytes(std::string("OLD.rsc\0", 8)));
    CHECK(WaitFor([&] { return statusText() == "Stopped at b.map"; }));
    CHECK(Entries(list) ==
          std::vector<std::string>{"a.map \\ NEW", "b.map \\ OLD", "c.map \\ OLD"});
    CloseHandle(held);

    // The window goes on working: pressed again, the button finishes the rest.
    program.WaitUntilIdle();
    PressEnter(button);
    CHECK(WaitFor([&] { return statusText() == "2 files renamed"; }));
    for (const char *name : {"a.map", "b.map", "c.map"})
        CHECK(ReadWholeFile(maps / name) == MapBytes(std::string("NEW.rsc\0", 8)));
}
