#pragma once

// Drives the real maprsc.exe from another process, as a user's automation would: the program
// started in a directory, its window and controls found by class, keys and clicks posted to
// them, their texts and places read back. MAPRSC_EXE holds the program's path (a Linux path,
// which Wine reaches through Z:). Every wait polls for a state, up to a limit.

#include "TestWideText.h"

#include <windows.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

// A Linux path as Wine's Z: drive shows it; a Windows path unchanged.
std::string WindowsPath(std::string path);

// Waits up to seconds for done to hold.
bool WaitFor(const std::function<bool()> &done, int seconds = 20);

std::wstring ClassOf(HWND window);

// The form's descendants by class, each class's windows ordered by top, then left.
using TByClass = std::map<std::wstring, std::vector<HWND>>;
TByClass ChildrenByClass(HWND form);

// A control's place within its parent's client area.
RECT PlaceOf(HWND window);

// A list box's entry, asked with LB_GETTEXTLEN and LB_GETTEXT in their wide form.
std::string EntryText(HWND list, int index);
std::vector<std::string> Entries(HWND list);

// A window's text asked of the window itself (WM_GETTEXT), which answers even when the
// caption the system keeps is not what was typed.
std::string AskedText(HWND window);

// Each character posted to the window as typed (WM_CHAR).
void Type(HWND window, const std::wstring &text);
// A key pressed and let go, posted to the window.
void PressKey(HWND window, WPARAM key);

// The program, started in a directory; closed, or else ended, when the object goes.
class TRunningProgram {
public:
    explicit TRunningProgram(const std::string &directory);
    ~TRunningProgram();
    TRunningProgram(const TRunningProgram &) = delete;
    TRunningProgram &operator=(const TRunningProgram &) = delete;

    // Its window, once shown, or null.
    HWND Form();
    DWORD Thread() const { return process_.dwThreadId; }
    // The handle of its main thread, the one that runs the window.
    HANDLE ThreadHandle() const { return process_.hThread; }
    // The window of its thread that has the keyboard focus, or null.
    HWND Focused() const;
    // Waits until the program waits for input: what is sent to it from now on is not taken
    // for input made during a pass.
    void WaitUntilIdle() const;
    bool Ended(int seconds) const;

private:
    PROCESS_INFORMATION process_ = {};
    HWND form_ = nullptr;
};

// The controls of the main window, each found by its class and place.
struct TMainWindow {
    HWND form = nullptr;
    HWND list = nullptr;
    HWND leftPanel = nullptr;
    HWND bottomPanel = nullptr;
    HWND drives = nullptr;
    HWND tree = nullptr;
    HWND oldNameLabel = nullptr;
    HWND newNameLabel = nullptr;
    HWND oldName = nullptr;
    HWND newName = nullptr;
    HWND button = nullptr;
    HWND status = nullptr;

    // Fails the test case unless every control is there, once each.
    explicit TMainWindow(HWND form);
    std::string StatusText() const;
    // Waits, after a pass has shown its outcome, until the window takes input again: input
    // that comes while a pass runs is dropped, even after its outcome is shown. Clears the
    // old name box to know: its change is handled only once the pass is over, and then the
    // status line shows the count of matches.
    void WaitUntilTakingInput() const;
};

// The screen's pixels per inch, for which the designed places are scaled.
int ScreenDpi();

// The program's error box, owned by its window, or null; its text; dismissed with OK.
HWND ErrorBox(HWND form);
std::string ErrorBoxText(HWND box);
void DismissErrorBox(HWND box);

// What the system says of error in this process's language, as the program shows it: no
// trailing blanks, line breaks or full stops.
std::string SystemText(DWORD error);
