// The window procedures of the controls. Whatever they call that could raise is caught at
// their edge and queued for the error box, so that no exception passes through the system's
// frames.

#include "WindowClasses.h"

#include "Accessibility.h"
#include "AccessibleEvents.h"
#include "BusyShown.h"
#include "MessageLoop.h"
#include "RowTips.h"
#include "platform/Controls.h"

#include <commctrl.h>

#include <exception>

namespace {

// The standard controls' own procedures, indexed by Superclass and filled by RegisterSuperclass.
// An entry still null makes Base fall back to DefWindowProcW.
WNDPROC baseProcs[8] = {};

LRESULT Base(int which, HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    return baseProcs[which] ? CallWindowProcW(baseProcs[which], window, message, wParam, lParam)
                            : DefWindowProcW(window, message, wParam, lParam);
}

// Claims WM_SETCURSOR while the program is busy. The callers then return TRUE, which ends the
// system's handling of the message, so the control can't put its own cursor back.
bool WaitCursor(UINT message) {
    if (message != WM_SETCURSOR || !(PassRunning() || ShowingBusy()))
        return false;
    SetCursor(LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_WAIT)));
    return true;
}

// The notifications that the children of a form or panel send it go to the child's control.
bool Notification(UINT message, WPARAM wParam, LPARAM lParam, LRESULT &result) {
    switch (message) {
    case WM_COMMAND:
        // A nonzero lParam is the window of the control that sent the command. Commands from menus
        // and accelerators have zero there and are left for the form's part of ContainerProc.
        if (lParam) {
            if (TControl *child = ControlOf(reinterpret_cast<HWND>(lParam)))
                child->NativeCommand(HIWORD(wParam));
            result = 0;
            return true;
        }
        return false;
    case WM_DRAWITEM: {
        const auto *item = reinterpret_cast<const DRAWITEMSTRUCT *>(lParam);
        if (TControl *child = ControlOf(item->hwndItem))
            child->NativeDrawItem(item);
        result = TRUE;
        return true;
    }
    default:
        return false;
    }
}

// Serves forms and panels alike. Children's notifications are taken first, then accessibility
// requests, sizing and a panel's edge, and then what only a form handles. Whatever is still
// unanswered ends in DefWindowProcW.
LRESULT ContainerProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam, bool form) {
    LRESULT result = 0;
    if (WaitCursor(message))
        return TRUE;
    if (Notification(message, wParam, lParam, result))
        return result;
    TControl *control = ControlOf(window);
    if (message == WM_GETOBJECT && control && AnswerGetObject(control, wParam, lParam, result))
        return result;
    switch (message) {
    case WM_SIZE:
        // A size message can arrive during creation, before SetControlOf has attached the control.
        if (control)
            AlignControls(control);
        return 0;
    case WM_PAINT:
        if (!form) {
            PAINTSTRUCT paint;
            const HDC dc = BeginPaint(window, &paint);
            RECT edge;
            GetClientRect(window, &edge);
            // BF_ADJUST shrinks the rectangle to what lies inside the raised edge, so the second
            // call draws the sunken edge within the first.
            DrawEdge(dc, &edge, BDR_RAISEDOUTER, BF_RECT | BF_ADJUST);
            DrawEdge(dc, &edge, BDR_SUNKENINNER, BF_RECT);
            EndPaint(window, &paint);
            return 0;
        }
        break;
    case WM_ERASEBKGND:
        break;
    default:
        break;
    }
    if (form && control) {
        // The cast relies on FormProc alone passing form as true, and on form windows having a
        // TForm attached.
        auto *theForm = static_cast<TForm *>(control);
        switch (message) {
        case WM_COMMAND:
            // From an accelerator: no child sent it.
            if (HIWORD(wParam) == 1 && lParam == 0) {
                theForm->NativeAccelerator(LOWORD(wParam));
                return 0;
            }
            break;
        case WM_ACTIVATE:
            // Remembers which child had the focus as the window is deactivated, so that
            // WM_SETFOCUS below can give it back.
            if (LOWORD(wParam) == WA_INACTIVE)
                theForm->lastFocus_ = GetFocus();
            break;
        case WM_SETFOCUS: {
            HWND to = static_cast<HWND>(theForm->lastFocus_);
            // The remembered window may be gone or belong elsewhere. IsChild rejects it then, and
            // the form's initial control takes the focus, if there is one.
            if (!to || !IsChild(window, to))
                to = theForm->initialFocus_ ? static_cast<HWND>(theForm->initialFocus_->hwnd_)
                                            : nullptr;
            if (to) {
                SetFocus(to);
                return 0;
            }
            break;
        }
        case WM_CLOSE:
            // The window stays until a pass has ended, which the close makes it do.
            if (PassRunning()) {
                CloseAfterPass();
                return 0;
            }
            break;
        case WM_DESTROY:
            // Destroying any other form must not end the message loop.
            if (window == MainWindow())
                PostQuitMessage(0);
            break;
        case kRunQueuedMessage:
            // Dispatched by a modal loop (a box, moving the window): the handlers wait for
            // the main loop, which a fresh wake-up reaches once the modal loop ends.
            return 0;
        // Wake-ups dispatched while the window was being moved or sized were dropped by the case
        // above, so one is posted anew for the main loop.
        case WM_EXITSIZEMOVE:
            PostMessageW(window, kRunQueuedMessage, 0, 0);
            break;
        default:
            break;
        }
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

// These values index baseProcs and select each SuperclassProc, so a new one must stay within that
// array's size.
enum Superclass { kLabel, kEdit, kButton, kFileList, kDirList, kDrives, kStatus };

// Where a row is cut short with an ellipsis depends on the list's width, yet after a change
// of size the system repaints only what the change uncovered: the rows are drawn again whole.
LRESULT RowsRedrawnWhenSized(int which, HWND window, WPARAM wParam, LPARAM lParam) {
    // The list box handles its new size first; the whole client area is then marked for
    // repainting, without erasing it beforehand.
    const LRESULT sized = Base(which, window, WM_SIZE, wParam, lParam);
    InvalidateRect(window, nullptr, FALSE);
    return sized;
}

LRESULT ControlProc(int which, HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (WaitCursor(message))
        return TRUE;
    TControl *control = ControlOf(window);
    if (message == WM_GETOBJECT && control) {
        LRESULT answer = 0;
        if (AnswerGetObject(control, wParam, lParam, answer))
            return answer;
    }
    // The row tips only look on: the same message still goes on to the list box below. The MSG is
    // built from the procedure's arguments, with its time and screen position left at zero.
    if ((which == kFileList || which == kDirList) && control) {
        if (message == WM_VSCROLL)
            RowTipsForget(control);
        else if (message >= WM_MOUSEFIRST && message <= WM_MOUSELAST)
            RowTipsMouseMessage(control, {window, message, wParam, lParam, 0, {}});
    }
    if ((which == kFileList || which == kDirList) && message == WM_SIZE)
        return RowsRedrawnWhenSized(which, window, wParam, lParam);
    if (which == kStatus && control && message == WM_SIZE) {
        // The standard procedure runs first, then the progress bar is placed by the new client
        // area.
        const LRESULT sized = Base(which, window, message, wParam, lParam);
        static_cast<TStatusLine *>(control)->NativePlaceBar();
        return sized;
    }
    if (which == kFileList && control) {
        auto *list = static_cast<TFileListBox *>(control);
        switch (message) {
        case LB_GETTEXTLEN:
            // The comparison is unsigned, so an index of -1 becomes a huge number and is refused
            // too.
            if (wParam >= list->items_.Count())
                return LB_ERR;
            // Counts characters without the terminating zero, so a caller must allow one more for
            // LB_GETTEXT.
            return static_cast<LRESULT>(list->NativeRowText(wParam).size());
        case LB_GETTEXT: {
            if (wParam >= list->items_.Count())
                return LB_ERR;
            const std::wstring text = list->NativeRowText(wParam);
            auto *buffer = reinterpret_cast<wchar_t *>(lParam);
            // The message carries no buffer size. The caller's buffer must hold the text and its
            // zero, which is why LB_GETTEXTLEN above measures the same NativeRowText.
            text.copy(buffer, text.size());
            buffer[text.size()] = L'\0';
            return static_cast<LRESULT>(text.size());
        }
        default:
            break;
        }
    }
    if (message == WM_KEYDOWN && wParam == VK_RETURN && control) {
        // Held down repeating, or with Ctrl, Enter presses nothing.
        const bool repeated = (lParam & (1 << 30)) != 0;
        const bool ctrl = (GetKeyState(VK_CONTROL) & 0x8000) != 0;
        // The click goes straight to the control rather than through the parent's WM_COMMAND. The
        // key is swallowed even when it presses nothing.
        if (which == kButton) {
            if (!repeated && !ctrl)
                control->NativeCommand(BN_CLICKED);
            return 0;
        }
        // Enter acts as a double click on the current row. Ctrl is not considered here, only
        // repetition.
        if (which == kDirList) {
            if (!repeated)
                control->NativeCommand(LBN_DBLCLK);
            return 0;
        }
    }
    // The same keystroke also arrives as a character. It is swallowed as well, so the standard
    // control sees neither half of it.
    if (message == WM_CHAR && wParam == L'\r' && (which == kButton || which == kDirList))
        return 0;
    return Base(which, window, message, wParam, lParam);
}

// A list's window procedure: whatever moves its current row or its selection is told to
// assistive technology.
LRESULT ListProc(int which, HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == kTellRowMovesMessage) {
        TellPendingRowMoves(window);
        return 0;
    }
    // Messages that can't move rows skip the marking before and after, as does a window with no
    // control attached yet.
    if (!MayMoveRows(message, wParam) || !ControlOf(window))
        return ControlProc(which, window, message, wParam, lParam);
    // The marks must be taken before the message is handled, since the comparison afterwards needs
    // the old state.
    TListMarks before = MarkRows(window);
    // The focus is the list's already as the list is told that it has come.
    if (message == WM_SETFOCUS)
        before.focused = false;
    const LRESULT result = ControlProc(which, window, message, wParam, lParam);
    // The last argument singles out the two messages that empty the list or set its row count as a
    // whole.
    TellRowMoves(window, before, message == LB_RESETCONTENT || message == LB_SETCOUNT);
    return result;
}

// A window procedure has no parameter for the kind of control, so the template makes a separate
// one for each kind with the number built in.
template <int Which>
LRESULT CALLBACK SuperclassProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    try {
        if (Which == kFileList || Which == kDirList)
            return ListProc(Which, window, message, wParam, lParam);
        return ControlProc(Which, window, message, wParam, lParam);
    } catch (...) {
        PostFailure(std::current_exception());
        return 0;
    }
}

LRESULT CALLBACK FormProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    try {
        return ContainerProc(window, message, wParam, lParam, true);
    } catch (...) {
        // The failed message is answered with 0 and does not go on to DefWindowProcW.
        PostFailure(std::current_exception());
        return 0;
    }
}

LRESULT CALLBACK PanelProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    try {
        return ContainerProc(window, message, wParam, lParam, false);
    } catch (...) {
        PostFailure(std::current_exception());
        return 0;
    }
}

void RegisterOwn(const wchar_t *name, WNDPROC proc, UINT style) {
    WNDCLASSEXW wc = {};
    wc.cbSize = sizeof wc;
    wc.style = style;
    wc.lpfnWndProc = proc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
    // A system colour used as a class background is given as its index plus one, so that index 0
    // is not taken for no brush.
    wc.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<INT_PTR>(COLOR_BTNFACE + 1));
    wc.hIcon = LoadIconW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(1));
    wc.lpszClassName = name;
    RegisterClassExW(&wc);
}

// Makes a class of our own from a standard one, keeping its styles and extra window bytes, which
// the standard procedure depends on. If the standard class isn't found, nothing is registered, and
// creating a window of the new name will fail.
void RegisterSuperclass(const wchar_t *standard, const wchar_t *name, int which, WNDPROC proc) {
    WNDCLASSEXW wc = {};
    wc.cbSize = sizeof wc;
    if (!GetClassInfoExW(nullptr, standard, &wc))
        return;
    // Must be stored before the first window of the new class exists, since creation already sends
    // messages that Base passes on.
    baseProcs[which] = wc.lpfnWndProc;
    wc.cbSize = sizeof wc;
    // The copy belongs to this module alone, not to the whole process as the standard class does.
    wc.style &= ~static_cast<UINT>(CS_GLOBALCLASS);
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpfnWndProc = proc;
    wc.lpszClassName = name;
    RegisterClassExW(&wc);
}

} // namespace

void RegisterWindowClasses() {
    static bool registered = false;
    // Class names can be registered only once, so later calls do nothing.
    if (registered)
        return;
    registered = true;
    // The tooltips and the progress bar are common controls of their own.
    const INITCOMMONCONTROLSEX common = {sizeof common, ICC_STANDARD_CLASSES | ICC_BAR_CLASSES |
                                                            ICC_PROGRESS_CLASS};
    InitCommonControlsEx(&common);
    // The redraw styles repaint a panel whole when its size changes; otherwise parts of the old
    // edge would stay inside it.
    RegisterOwn(L"TPanel", PanelProc, CS_HREDRAW | CS_VREDRAW);
    RegisterSuperclass(L"STATIC", L"TLabel", kLabel, SuperclassProc<kLabel>);
    RegisterSuperclass(L"EDIT", L"TEdit", kEdit, SuperclassProc<kEdit>);
    RegisterSuperclass(L"BUTTON", L"TButton", kButton, SuperclassProc<kButton>);
    // Both lists come from LISTBOX, but under separate names, so that each reaches ControlProc
    // with its own number.
    RegisterSuperclass(L"LISTBOX", L"TFileListBox", kFileList, SuperclassProc<kFileList>);
    RegisterSuperclass(L"LISTBOX", L"TDirectoryListBox", kDirList, SuperclassProc<kDirList>);
    RegisterSuperclass(L"COMBOBOX", L"TDriveComboBox", kDrives, SuperclassProc<kDrives>);
    RegisterSuperclass(L"STATIC", L"TStatusLine", kStatus, SuperclassProc<kStatus>);
}

void RegisterFormClass(const wchar_t *className) {
    WNDCLASSEXW existing = {};
    existing.cbSize = sizeof existing;
    // A form class already registered under this name is kept, so several forms may share it.
    if (!GetClassInfoExW(GetModuleHandleW(nullptr), className, &existing))
        RegisterOwn(className, FormProc, 0);
}

// Gives null until SetControlOf has run for the window, so callers must test the result before
// using it.
TControl *ControlOf(HWND window) {
    return reinterpret_cast<TControl *>(GetWindowLongPtrW(window, GWLP_USERDATA));
}

// Stores a bare pointer and takes no ownership: the control must outlive the window's messages or
// be detached by passing null.
void SetControlOf(HWND window, TControl *control) {
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(control));
}
