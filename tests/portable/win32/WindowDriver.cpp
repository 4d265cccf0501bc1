/*
 * Drives the program from outside: it starts the process, finds its windows by class name and
 * position, and reads or moves them with window messages. TRunningProgram polls for the visible
 * form; a TMainWindow built from that handle picks each control out of ChildrenByClass, whose sort
 * order gives the indices their meaning. Keys and characters are posted, so those calls return
 * before the program has handled them, and their effect has to be awaited with WaitFor. Most texts
 * are fetched with SendMessageW, which blocks until the program answers.
 */
#include "WindowDriver.h"

#include <doctest/doctest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <thread>

std::string WindowsPath(std::string path) {
    // Only a leading slash marks a Linux path: "/tmp/a" becomes "Z:\tmp\a", while "C:/maps" keeps
    // its slashes.
    if (!path.empty() && path[0] == '/') {
        std::replace(path.begin(), path.end(), '/', '\\');
        path = "Z:" + path;
    }
    return path;
}

bool WaitFor(const std::function<bool()> &done, int seconds) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (!done()) {
        // The clock is read only after done has failed, so done runs at least once even with a
        // limit of 0 seconds.
        if (std::chrono::steady_clock::now() > until)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

std::wstring ClassOf(HWND window) {
    // The array starts zeroed, so a failed GetClassNameW gives an empty string.
    wchar_t name[256] = {};
    GetClassNameW(window, name, 256);
    return name;
}

namespace {

// The pointer in into stays valid because EnumChildWindows returns only after the last callback.
BOOL CALLBACK NoteChild(HWND child, LPARAM into) {
    (*reinterpret_cast<TByClass *>(into))[ClassOf(child)].push_back(child);
    // FALSE would end the enumeration at the first child.
    return TRUE;
}

} // namespace

TByClass ChildrenByClass(HWND form) {
    TByClass found;
    // This visits grandchildren too, so controls inside a panel land in the same map as the panel
    // itself.
    EnumChildWindows(form, NoteChild, reinterpret_cast<LPARAM>(&found));
    for (auto &[className, windows] : found)
        std::sort(windows.begin(), windows.end(), [](HWND a, HWND b) {
            // Places are relative to each window's own parent, so windows of one class under
            // different parents are ordered by their offsets within those parents, not by their
            // screen position.
            const RECT pa = PlaceOf(a), pb = PlaceOf(b);
            return pa.top != pb.top ? pa.top < pb.top : pa.left < pb.left;
        });
    return found;
}

RECT PlaceOf(HWND window) {
    RECT place;
    GetWindowRect(window, &place);
    // GetWindowRect answers in screen coordinates. The RECT is mapped as two POINTs, its top left
    // and bottom right corners, hence the count of 2.
    MapWindowPoints(nullptr, GetParent(window), reinterpret_cast<POINT *>(&place), 2);
    return place;
}

std::string EntryText(HWND list, int index) {
    // An index outside the list gives LB_ERR, which is negative.
    const LRESULT length = SendMessageW(list, LB_GETTEXTLEN, static_cast<WPARAM>(index), 0);
    if (length < 0)
        return "<none>";
    // One character more than the length, for the terminator that LB_GETTEXT writes.
    std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
    const LRESULT got = SendMessageW(list, LB_GETTEXT, static_cast<WPARAM>(index),
                                     reinterpret_cast<LPARAM>(text.data()));
    if (got < 0)
        return "<none>";
    // The reported length may exceed the real one, so the text is cut to what was copied, which
    // also drops the terminator.
    text.resize(static_cast<std::size_t>(got));
    return Narrow(text);
}

std::vector<std::string> Entries(HWND list) {
    std::vector<std::string> entries;
    const LRESULT count = SendMessageW(list, LB_GETCOUNT, 0, 0);
    // A failed count is LB_ERR, -1, and gives an empty result.
    for (int i = 0; i < count; ++i)
        entries.push_back(EntryText(list, i));
    return entries;
}

std::string AskedText(HWND window) {
    wchar_t text[1024] = {};
    // The limit counts the terminator, so a text longer than 1023 characters comes back cut.
    SendMessageW(window, WM_GETTEXT, 1024, reinterpret_cast<LPARAM>(text));
    return Narrow(text);
}

void Type(HWND window, const std::wstring &text) {
    for (const wchar_t c : text)
        PostMessageW(window, WM_CHAR, c, 1);
}

void PressKey(HWND window, WPARAM key) {
    PostMessageW(window, WM_KEYDOWN, key, 1);
    // Bits 30 and 31 say that the key was down before and is now being released, as in a real
    // key-up message.
    PostMessageW(window, WM_KEYUP, key, 1 | (1u << 30) | (1u << 31));
}

TRunningProgram::TRunningProgram(const std::string &directory) {
    const char *path = std::getenv("MAPRSC_EXE");
    REQUIRE(path != nullptr);
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    // CreateProcessW may write into the command line, so it needs a buffer of its own. The quotes
    // keep a path with spaces together.
    std::wstring commandLine = L"\"" + Wide(WindowsPath(path)) + L"\"";
    REQUIRE(CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr,
                           Wide(directory).c_str(), &startup, &process_));
}

TRunningProgram::~TRunningProgram() {
    // form_ is set by Form(). Without it no close message is sent, and the process gets ten
    // seconds to end by itself before it is terminated.
    if (form_)
        PostMessageW(form_, WM_CLOSE, 0, 0);
    if (WaitForSingleObject(process_.hProcess, 10000) != WAIT_OBJECT_0)
        TerminateProcess(process_.hProcess, 1);
    CloseHandle(process_.hThread);
    CloseHandle(process_.hProcess);
}

HWND TRunningProgram::Form() {
    WaitFor([this] {
        // Forgotten on each round, so that a handle from an earlier round or call is not taken for
        // a window that still exists.
        form_ = nullptr;
        // This program's window, not that of another test's program in the same prefix.
        HWND window = nullptr;
        while ((window = FindWindowExW(nullptr, window, L"TForm1", L"Form1")) != nullptr) {
            DWORD processId = 0;
            GetWindowThreadProcessId(window, &processId);
            if (processId == process_.dwProcessId)
                form_ = window;
        }
        return form_ != nullptr && IsWindowVisible(form_);
    });
    return form_;
}

HWND TRunningProgram::Focused() const {
    GUITHREADINFO focus = {};
    // GetGUIThreadInfo fails unless the size is filled in.
    focus.cbSize = sizeof focus;
    return GetGUIThreadInfo(process_.dwThreadId, &focus) ? focus.hwndFocus : nullptr;
}

void TRunningProgram::WaitUntilIdle() const {
    WaitForInputIdle(process_.hProcess, 10000);
}

bool TRunningProgram::Ended(int seconds) const {
    // With 0 seconds this asks for the state without waiting.
    return WaitForSingleObject(process_.hProcess, static_cast<DWORD>(seconds) * 1000) ==
           WAIT_OBJECT_0;
}

namespace {

HWND OnlyOne(TByClass &controls, const wchar_t *className, std::size_t index, std::size_t count) {
    INFO(Narrow(className));
    // Checked before the indexing below. A class that was not found gets an empty vector from
    // operator[], so it fails here with a size of 0.
    REQUIRE(controls[className].size() == count);
    return controls[className][index];
}

} // namespace

TMainWindow::TMainWindow(HWND window)
    : form(window) {
    REQUIRE(form != nullptr);
    TByClass controls = ChildrenByClass(form);
    list = OnlyOne(controls, L"TFileListBox", 0, 1);
    // Of the two panels, the one with the smaller top is index 0; equal tops are decided by left.
    // The labels and edit boxes below are told apart in the same way.
    leftPanel = OnlyOne(controls, L"TPanel", 0, 2);
    bottomPanel = OnlyOne(controls, L"TPanel", 1, 2);
    drives = OnlyOne(controls, L"TDriveComboBox", 0, 1);
    tree = OnlyOne(controls, L"TDirectoryListBox", 0, 1);
    oldNameLabel = OnlyOne(controls, L"TLabel", 0, 2);
    newNameLabel = OnlyOne(controls, L"TLabel", 1, 2);
    oldName = OnlyOne(controls, L"TEdit", 0, 2);
    newName = OnlyOne(controls, L"TEdit", 1, 2);
    button = OnlyOne(controls, L"TButton", 0, 1);
    status = OnlyOne(controls, L"TStatusLine", 0, 1);
}

std::string TMainWindow::StatusText() const {
    // The text that the system keeps for the window: read without the program's help, so
    // that it can be read while a pass keeps the program busy.
    wchar_t text[256] = {};
    GetWindowTextW(status, text, 256);
    return Narrow(text);
}

void TMainWindow::WaitUntilTakingInput() const {
    // A message, not input: it reaches the box even while a pass runs.
    SendMessageW(oldName, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(L""));
    const auto counting = [](const std::string &text) {
        const auto endsWith = [&text](const std::string &end) {
            // The size is tested first because the unsigned subtraction would wrap for a text
            // shorter than end, and compare would then throw.
            return text.size() >= end.size() &&
                   text.compare(text.size() - end.size(), end.size(), end) == 0;
        };
        // The endings cover texts such as "3 files match" and "1 file matches", whose number
        // varies; the other two texts are compared whole.
        return endsWith(" files match") || endsWith(" file matches") ||
               text == "Open a directory to read the Rsc names" ||
               text == "No map files in this directory";
    };
    REQUIRE(WaitFor([&] { return counting(StatusText()); }));
}

int ScreenDpi() {
    const HDC screen = GetDC(nullptr);
    const int dpi = GetDeviceCaps(screen, LOGPIXELSY);
    ReleaseDC(nullptr, screen);
    return dpi;
}

HWND ErrorBox(HWND form) {
    HWND box = nullptr;
    // #32770 is the system's dialog class. Another running copy may show a box with the same
    // title, so the owner decides.
    while ((box = FindWindowExW(nullptr, box, L"#32770", L"maprsc")) != nullptr)
        if (GetWindow(box, GW_OWNER) == form)
            return box;
    return nullptr;
}

std::string ErrorBoxText(HWND box) {
    // The message box's text is its static control of id 0xFFFF.
    return AskedText(GetDlgItem(box, 0xFFFF));
}

void DismissErrorBox(HWND box) {
    // Sent rather than posted, so the program has handled the OK before this returns.
    SendMessageW(box, WM_COMMAND, IDOK, 0);
}

std::string SystemText(DWORD error) {
    wchar_t *buffer = nullptr;
    // With ALLOCATE_BUFFER the function stores the address of a new buffer through the pointer,
    // and LocalFree must release it. IGNORE_INSERTS leaves marks such as %1 in the text, as there
    // are no arguments to fill them.
    const DWORD length = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, error, 0, reinterpret_cast<wchar_t *>(&buffer), 0, nullptr);
    std::wstring text = length && buffer ? std::wstring(buffer, length) : std::wstring();
    LocalFree(buffer);
    // "Access is denied.\r\n" loses its line break and then its full stop.
    while (!text.empty() && std::wstring_view(L". \r\n\t").find(text.back()) != std::wstring::npos)
        text.pop_back();
    return Narrow(text);
}
