// The application on Win32: the message loop, which runs every handler in its own frame,
// the default handler's error box, and the monitor of a pass.

#include "platform/Application.h"
#include "platform/Controls.h"

#include "MessageLoop.h"
#include "WideText.h"
#include "WindowClasses.h"

#include "maplist/PassMonitor.h"
#include "platform/Errors.h"

#include <windows.h>

#include <commctrl.h>
#include <objbase.h>

#include <chrono>
#include <deque>
#include <exception>
#include <string>
#include <utility>

namespace {

std::deque<std::function<void()>> queued;
bool runningQueued = false;
bool passRunning = false;
bool closeAfterPass = false;
HWND mainWindow = nullptr;

void Wake() {
    if (mainWindow)
        PostMessageW(mainWindow, kRunQueuedMessage, 0, 0);
    else
        PostThreadMessageW(GetCurrentThreadId(), kRunQueuedMessage, 0, 0);
}

// The message, each piece in its own encoding: file names as UTF-8, Rsc names in the ANSI
// code page.
std::wstring FailureText(std::exception_ptr failure) {
    try {
        std::rethrow_exception(std::move(failure));
    } catch (const EComposedError &error) {
        std::wstring text;
        for (const TTextPiece &piece : error.Pieces())
            text += piece.kind == TTextKind::RscName ? WideFromAnsi(piece.bytes)
                                                     : WideFromUtf8(piece.bytes);
        return text;
    } catch (const std::exception &error) {
        return WideFromUtf8(error.what());
    } catch (...) {
        return L"An unknown failure";
    }
}

// The input of a pass that asks the window to close as the system would: a press on the
// close box, a double click on the window menu's icon, Alt+F4.
bool IsCloseGesture(const MSG &message) {
    switch (message.message) {
    case WM_NCLBUTTONDOWN:
        return message.wParam == HTCLOSE;
    case WM_NCLBUTTONDBLCLK:
        return message.wParam == HTSYSMENU;
    case WM_SYSKEYDOWN:
        return message.wParam == VK_F4 && (message.lParam & (1 << 29)) != 0;
    default:
        return false;
    }
}

bool IsInput(UINT message) {
    return (message >= WM_KEYFIRST && message <= WM_KEYLAST) ||
           (message >= WM_MOUSEFIRST && message <= WM_MOUSELAST) ||
           (message >= WM_NCMOUSEMOVE && message <= WM_NCXBUTTONDBLCLK);
}

// How often a pass answers the messages that other programs send it, such as a screen
// reader's questions: well within the tenth of a second that a screen reader may wait.
constexpr std::chrono::milliseconds kAnswerInterval{10};

// One pass's monitor: the wait cursor while it runs, its progress on the status line now and
// then, input dropped, Escape noted.
class TWin32PassProgress final : public TPassMonitor {
public:
    TWin32PassProgress(TPassKind kind, TFileListBox &list, TStatusLine &line)
        : TPassMonitor(kAnswerInterval, kAnswerInterval)
        , kind_(kind)
        , list_(list)
        , line_(line)
        , exceptionsBefore_(std::uncaught_exceptions())
        , cursorBefore_(SetCursor(LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_WAIT)))) {
        passRunning = true;
        heldBefore_ = line_.held_;
        line_.held_ = true;
    }

    ~TWin32PassProgress() override {
        // What came in meanwhile is dropped too; then the line says how the pass ended, so
        // that whatever comes once it says so is taken.
        Drain();
        line_.held_ = false;
        ShowMessage(&line_, Outcome(std::uncaught_exceptions() > exceptionsBefore_));
        // Held again if something around the pass held it: the outcome stays shown.
        line_.held_ = heldBefore_;
        passRunning = false;
        SetCursor(cursorBefore_ ? cursorBefore_
                                : LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW)));
        if (wakeDropped_)
            Wake();
        if (quitDropped_)
            PostQuitMessage(quitCode_);
        if (closeAfterPass) {
            // After whatever the pass raised has been shown and dismissed.
            closeAfterPass = false;
            PostToLoop([] { SendMessageW(mainWindow, WM_CLOSE, 0, 0); });
        }
    }

protected:
    bool Turn() override {
        // Turns come from the start and often, so that a screen reader's questions (which
        // come as messages, sent or posted to the window that answers for the objects) are
        // answered at once; progress shows only once the pass has run a while, and then at
        // its own pace.
        const TClock::time_point now = TClock::now();
        if (now - started_ < kFirstTurn || (progressShown_ && now - lastProgress_ < kTurnInterval)) {
            TakeMessages();
            return !escape_ && !closeAfterPass;
        }
        progressShown_ = true;
        lastProgress_ = now;
        list_.items_.ReportChanges();
        line_.NativeShowProgress(ProgressText(kind_, Done(), Total()), Done(), Total());
        Drain();
        return !escape_ && !closeAfterPass;
    }

private:
    // Takes the messages that came in: input is dropped (Escape and a close noted), the rest
    // handled.
    void TakeMessages() {
        MSG message;
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            if (message.message == WM_QUIT) {
                quitDropped_ = true;
                quitCode_ = static_cast<int>(message.wParam);
            } else if (message.message == kRunQueuedMessage) {
                wakeDropped_ = true;
            } else if (IsInput(message.message)) {
                if (message.message == WM_KEYDOWN && message.wParam == VK_ESCAPE)
                    escape_ = true;
                else if (IsCloseGesture(message))
                    CloseAfterPass();
            } else {
                DispatchMessageW(&message);
            }
        }
    }

    // Takes the messages that came in, then paints what they and the pass changed.
    void Drain() {
        TakeMessages();
        UpdateWindow(static_cast<HWND>(list_.hwnd_));
        // The line's progress bar is a window of its own.
        RedrawWindow(static_cast<HWND>(line_.hwnd_), nullptr, nullptr,
                     RDW_UPDATENOW | RDW_ALLCHILDREN);
    }

    std::string Outcome(bool failed) const {
        // File names are UTF-8 here, as the program's own text is.
        const std::string noted = Note().text + Note().fileName + Note().tail;
        if (failed && Entry() != kNoEntry)
            return "Stopped at " + list_.items_.FileName(Entry()) + noted;
        if (Stopped())
            return StoppedText(Done(), Total()) + noted;
        return FinishedText(kind_, Finished() ? Done() : 0) + noted;
    }

    TPassKind kind_;
    TFileListBox &list_;
    TStatusLine &line_;
    int exceptionsBefore_;
    HCURSOR cursorBefore_;
    bool heldBefore_ = false;
    TClock::time_point started_ = TClock::now();
    TClock::time_point lastProgress_;
    bool progressShown_ = false;
    bool escape_ = false;
    bool wakeDropped_ = false;
    bool quitDropped_ = false;
    int quitCode_ = 0;
};

} // namespace

void PostToLoop(std::function<void()> handler) {
    queued.push_back(std::move(handler));
    Wake();
}

void PostFailure(std::exception_ptr failure) {
    PostToLoop([failure] { std::rethrow_exception(failure); });
}

void RunQueued() {
    if (runningQueued || passRunning)
        return;
    runningQueued = true;
    while (!queued.empty()) {
        std::function<void()> handler = std::move(queued.front());
        queued.pop_front();
        // The application's default handler: the one place that catches.
        try {
            handler();
        } catch (...) {
            ShowFailure(std::current_exception());
        }
    }
    runningQueued = false;
}

void ShowFailure(std::exception_ptr failure) {
    const std::wstring text = FailureText(std::move(failure));
    MessageBoxW(mainWindow, text.c_str(), L"maprsc", MB_ICONERROR | MB_OK);
}

void SetMainWindow(void *hwnd) {
    mainWindow = static_cast<HWND>(hwnd);
}

void *MainWindow() {
    return mainWindow;
}

bool PassRunning() {
    return passRunning;
}

void CloseAfterPass() {
    closeAfterPass = true;
}

std::unique_ptr<TPassMonitor> NewPassProgress(TPassKind kind, TFileListBox *list,
                                              TStatusLine *line) {
    return std::make_unique<TWin32PassProgress>(kind, *list, *line);
}

int RunApplication(int, char **, const std::function<std::unique_ptr<TForm>()> &createMainForm) {
    SetProcessDPIAware();
    // The standard controls of common controls 6, as the manifest asks for them.
    const INITCOMMONCONTROLSEX controls = {sizeof controls, ICC_STANDARD_CLASSES};
    InitCommonControlsEx(&controls);
    // The controls' objects for assistive technology are handed out through COM, in this
    // thread's apartment; without it they are simply not handed out.
    const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    // A drive that isn't ready answers with an error, not with the system's own box.
    SetErrorMode(SEM_FAILCRITICALERRORS);
    std::unique_ptr<TForm> form;
    try {
        form = createMainForm();
    } catch (...) {
        ShowFailure(std::current_exception());
        return 1;
    }
    const HWND window = static_cast<HWND>(form->hwnd_);
    SetMainWindow(window);
    ShowWindow(window, SW_SHOWNORMAL);
    UpdateWindow(window);
    if (form->initialFocus_)
        SetFocus(static_cast<HWND>(form->initialFocus_->hwnd_));

    MSG message;
    int status = 0;
    for (;;) {
        const BOOL got = GetMessageW(&message, nullptr, 0, 0);
        if (got == 0) {
            status = static_cast<int>(message.wParam);
            break;
        }
        if (got < 0)
            break;
        if (message.message == kRunQueuedMessage) {
            RunQueued();
            continue;
        }
        if (HandleFocusKey(message) || HandleAcceleratorKey(message))
            continue;
        TranslateMessage(&message);
        DispatchMessageW(&message);
        if (!queued.empty())
            RunQueued();
    }
    SetMainWindow(nullptr);
    form.reset();
    if (SUCCEEDED(com))
        CoUninitialize();
    return status;
}
