#include "OurPaths.h"

#include "ui/uMainUnit.h"

#include "MessageLoop.h"

#include <windows.h>

#include <commctrl.h>

#include <stdexcept>
#include <string>

namespace {

HWND Hwnd(const TControl *control) { return static_cast<HWND>(control->hwnd_); }

// The manifest must have brought the common controls that maprsc.exe runs with: version 6
// provides the standard classes itself (its LISTBOX's window procedure lies in comctl32,
// not in user32). Its version number is no proof: Wine's version 6 reports 5.81.
void CheckCommonControls6()
{
    WNDCLASSEXW listBox = {};
    listBox.cbSize = sizeof listBox;
    HMODULE owner = nullptr;
    if (!GetClassInfoExW(nullptr, L"LISTBOX", &listBox) ||
        !GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                                GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                            reinterpret_cast<LPCWSTR>(listBox.lpfnWndProc), &owner) ||
        owner != GetModuleHandleW(L"comctl32.dll"))
        throw std::runtime_error("benchmark check failed: the window's controls are not those "
                                 "of common controls 6 (is the manifest linked in?)");
}

// What the application does before it makes its window.
void StartUp()
{
    SetProcessDPIAware();
    const INITCOMMONCONTROLSEX controls = {sizeof controls, ICC_STANDARD_CLASSES};
    InitCommonControlsEx(&controls);
    SetErrorMode(SEM_FAILCRITICALERRORS);
    CheckCommonControls6();
}

// Everything that a step set off and left for the message loop: the handlers it queued (the
// edit box's change event), the repaint of what changed. A user waits for that too, so it is
// part of the step. Runs the queue the way the application's loop does.
void Settle()
{
    for (;;) {
        bool handled = false;
        MSG message;
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            handled = true;
            if (message.message == kRunQueuedMessage) {
                RunQueued();
                continue;
            }
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
        RunQueued();
        if (!handled)
            return;
    }
}

// Text typed into an edit box: the Rsc name's bytes in the ANSI code page, as the box
// shows them.
void SetText(TEdit *edit, const std::string &bytes)
{
    const int size = static_cast<int>(bytes.size());
    const int length = MultiByteToWideChar(CP_ACP, 0, bytes.data(), size, nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(length), L'\0');
    MultiByteToWideChar(CP_ACP, 0, bytes.data(), size, wide.data(), length);
    SetWindowTextW(Hwnd(edit), wide.c_str());
}

} // namespace

struct TOurPaths::State {
    TForm1 form;
};

TOurPaths::TOurPaths(int &, char **)
{
    StartUp();
    state_ = std::make_unique<State>();
    const HWND window = Hwnd(&state_->form);
    SetMainWindow(window);
    ShowWindow(window, SW_SHOWNORMAL);
    UpdateWindow(window);
    Settle();
}

TOurPaths::~TOurPaths()
{
    SetMainWindow(nullptr);
    state_.reset();
}

const char *TOurPaths::Subject()
{
    return "window (TForm1 of Win32 controls, shown: _MapList->NativeFill, _DirListChange, "
           "ReplaceClick)";
}

void TOurPaths::Refill(const std::string &directory)
{
    state_->form._MapList->NativeFill(directory);
    Settle();
}

void TOurPaths::Decorate()
{
    state_->form._DirListChange();
    Settle();
}

void TOurPaths::Rename(const std::string &oldName, const std::string &newName)
{
    SetText(state_->form._rsc, oldName);
    SetText(state_->form._newRsc, newName);
    state_->form.ReplaceClick();
    Settle();
}

void TOurPaths::Undo()
{
    state_->form.UndoRename();
    Settle();
}

void TOurPaths::ChangeDirectory(const std::string &directory)
{
    state_->form._DirList->NativeOpen(directory, false);
    Settle();
}

void TOurPaths::TypeOldName(const std::string &oldName)
{
    SetText(state_->form._rsc, oldName);
    Settle();
}

const TFileItems &TOurPaths::Items() const { return state_->form._MapList->items_; }

// Scrolling is measured with the memory, which Windows gives no way to measure here.
std::vector<double> TOurPaths::ScrollThrough() { return {}; }
