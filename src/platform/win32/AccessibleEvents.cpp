#include "AccessibleEvents.h"

#include "ControlWindow.h"
#include "MessageLoop.h"

#include "platform/Controls.h"

#include <algorithm>
#include <exception>
#include <map>
#include <string>
#include <vector>

namespace {

// --- what the system's list box tells by itself ------------------------------------------------

// Windows' own list box tells clients of its focus and selection moves, row by row; Wine's
// tells none. So a hook of our own hears which row events our thread's list boxes send, and
// ours are sent only where the system's sent none for the same move. Our own come back
// through the hook too, and are told apart by matching what was sent.
struct TSentEvent {
    HWND window;
    DWORD event;
    LONG child;
};

std::map<HWND, unsigned long> systemRowEvents;
std::vector<TSentEvent> ownInFlight;
constexpr std::size_t kMostInFlight = 32;

void CALLBACK HearRowEvent(HWINEVENTHOOK, DWORD event, HWND window, LONG object, LONG child, DWORD,
                           DWORD) {
    // The system's focus event for the window itself comes with every change of focus.
    if (object != OBJID_CLIENT || (child == CHILDID_SELF && event != EVENT_OBJECT_SELECTIONWITHIN))
        return;
    for (auto sent = ownInFlight.begin(); sent != ownInFlight.end(); ++sent)
        if (sent->window == window && sent->event == event && sent->child == child) {
            ownInFlight.erase(sent);
            return;
        }
    // Nothing may leave a callback of the system's: what fails goes to the error box.
    try {
        ++systemRowEvents[window];
    } catch (...) {
        PostFailure(std::current_exception());
    }
}

void HearTheSystem() {
    static bool hooked = false;
    if (hooked)
        return;
    hooked = true;
    SetWinEventHook(EVENT_OBJECT_FOCUS, EVENT_OBJECT_SELECTIONWITHIN, nullptr, HearRowEvent,
                    GetCurrentProcessId(), GetCurrentThreadId(), WINEVENT_OUTOFCONTEXT);
}

void Tell(HWND window, DWORD event, LONG child) {
    if (ownInFlight.size() >= kMostInFlight)
        ownInFlight.erase(ownInFlight.begin());
    ownInFlight.push_back({window, event, child});
    NotifyWinEvent(event, window, OBJID_CLIENT, child);
}

// --- a list's moves --------------------------------------------------------------------------

bool SeveralSelectable(HWND list) {
    return (GetWindowLongW(list, GWL_STYLE) & (LBS_EXTENDEDSEL | LBS_MULTIPLESEL)) != 0;
}

// The moves of one list that wait to be told, the latest of each kind.
struct TPendingMoves {
    unsigned long systemEventsBefore = 0;
    bool focus = false;
    DWORD selectionEvent = 0;
    LONG selectedChild = CHILDID_SELF;
};

std::map<HWND, TPendingMoves> pendingMoves;

} // namespace

bool MayMoveRows(UINT message, WPARAM wParam) {
    switch (message) {
    case WM_KEYDOWN:
    case WM_CHAR:
    case WM_LBUTTONDOWN:
    case WM_LBUTTONUP:
    case WM_LBUTTONDBLCLK:
    case WM_TIMER: // the list box's own, while the mouse drags a selection past its edge
    case WM_SETFOCUS:
    case LB_SETCURSEL:
    case LB_SETSEL:
    case LB_SETCARETINDEX:
    case LB_SELITEMRANGE:
    case LB_SELITEMRANGEEX:
    case LB_SELECTSTRING:
    case LB_SETCOUNT:
    case LB_RESETCONTENT:
        return true;
    case WM_MOUSEMOVE:
        return (wParam & MK_LBUTTON) != 0;
    default:
        return false;
    }
}

TListMarks MarkRows(HWND list) {
    HearTheSystem();
    TListMarks marks;
    const LRESULT count = SendMessageW(list, LB_GETCOUNT, 0, 0);
    const LRESULT caret = SendMessageW(list, LB_GETCARETINDEX, 0, 0);
    marks.caret = caret >= 0 && caret < count ? static_cast<long>(caret) : -1;
    if (SeveralSelectable(list)) {
        marks.selected = static_cast<long>(SendMessageW(list, LB_GETSELCOUNT, 0, 0));
        marks.anchor = static_cast<long>(SendMessageW(list, LB_GETANCHORINDEX, 0, 0));
    } else {
        marks.selected = static_cast<long>(SendMessageW(list, LB_GETCURSEL, 0, 0));
    }
    marks.caretSelected =
        marks.caret >= 0 && SendMessageW(list, LB_GETSEL, static_cast<WPARAM>(marks.caret), 0) > 0;
    marks.focused = GetFocus() == list;
    const auto told = systemRowEvents.find(list);
    marks.systemEvents = told == systemRowEvents.end() ? 0 : told->second;
    return marks;
}

void TellRowMoves(HWND list, const TListMarks &before, bool reset) {
    const TListMarks now = MarkRows(list);
    const bool several = SeveralSelectable(list);
    const bool rowMoved = reset || now.caret != before.caret;
    // Rows replaced with none selected before or after have moved no selection.
    const bool selectionMoved =
        (reset && (several ? now.selected > 0 || before.selected > 0 : now.selected >= 0)) ||
        now.selected != before.selected || now.anchor != before.anchor ||
        (!rowMoved && now.caretSelected != before.caretSelected);
    const bool focusMoved = now.focused && now.caret >= 0 && (rowMoved || !before.focused);
    if (!selectionMoved && !focusMoved)
        return;
    const auto [found, first] = pendingMoves.try_emplace(list);
    TPendingMoves &pending = found->second;
    if (first) {
        pending.systemEventsBefore = before.systemEvents;
        PostMessageW(list, kTellRowMovesMessage, 0, 0);
    }
    pending.focus = pending.focus || focusMoved;
    if (!selectionMoved)
        return;
    if (!several) {
        pending.selectionEvent = now.selected >= 0 ? EVENT_OBJECT_SELECTION : 0;
        pending.selectedChild = now.selected + 1;
    } else if (now.selected == 1) {
        // One row selected: which one, as a client would be told it.
        int row = -1;
        SendMessageW(list, LB_GETSELITEMS, 1, reinterpret_cast<LPARAM>(&row));
        pending.selectionEvent = row >= 0 ? EVENT_OBJECT_SELECTION : EVENT_OBJECT_SELECTIONWITHIN;
        pending.selectedChild = row >= 0 ? row + 1 : CHILDID_SELF;
    } else {
        pending.selectionEvent = EVENT_OBJECT_SELECTIONWITHIN;
        pending.selectedChild = CHILDID_SELF;
    }
}

void TellPendingRowMoves(HWND list) {
    const auto found = pendingMoves.find(list);
    if (found == pendingMoves.end())
        return;
    const TPendingMoves pending = found->second;
    pendingMoves.erase(found);
    const auto told = systemRowEvents.find(list);
    if (told != systemRowEvents.end() && told->second != pending.systemEventsBefore)
        return; // the system's list box has told them
    const TListMarks now = MarkRows(list);
    if (pending.focus && now.focused && now.caret >= 0)
        Tell(list, EVENT_OBJECT_FOCUS, now.caret + 1);
    if (pending.selectionEvent != 0)
        Tell(list, pending.selectionEvent, pending.selectedChild);
}

// --- the status line ---------------------------------------------------------------------------

namespace {

// What the status line has told, and when it last told a pass's progress. Its text is told
// once it has stood still for a moment, so that typing a name is told its count once, after
// the typing; a pass's progress, which changes all the time, at most every few seconds.
struct TStatusVoice {
    std::wstring told;
    bool inPass = false;
    ULONGLONG progressToldAt = 0;
};

// EVENT_OBJECT_LIVEREGIONCHANGED, which the headers give only from Windows 8 on: older
// systems pass it by unheard.
constexpr DWORD kLiveRegionChanged = 0x8019;

constexpr UINT kSettleMilliseconds = 500;
constexpr ULONGLONG kProgressEveryMilliseconds = 3000;
constexpr UINT_PTR kSettleTimer = 1;

std::map<HWND, TStatusVoice> statusVoices;

void Announce(HWND line, TStatusVoice &voice) {
    voice.told = WindowText(line);
    // Clients that follow the status bar's name hear the first; those that speak live
    // regions, the second.
    NotifyWinEvent(EVENT_OBJECT_NAMECHANGE, line, OBJID_CLIENT, CHILDID_SELF);
    NotifyWinEvent(kLiveRegionChanged, line, OBJID_CLIENT, CHILDID_SELF);
}

void CALLBACK Settled(HWND line, UINT, UINT_PTR timer, DWORD) {
    KillTimer(line, timer);
    // While a pass runs its messages pass by: its outcome, shown as it ends, is told.
    if (PassRunning())
        return;
    try {
        TStatusVoice &voice = statusVoices[line];
        voice.inPass = false;
        if (WindowText(line) != voice.told)
            Announce(line, voice);
    } catch (...) {
        PostFailure(std::current_exception());
    }
}

} // namespace

void StatusTextChanged(TStatusLine *line, bool progress) {
    const HWND window = static_cast<HWND>(line->hwnd_);
    TStatusVoice &voice = statusVoices[window];
    if (PassRunning()) {
        const ULONGLONG now = GetTickCount64();
        if (!voice.inPass) {
            // Every pass's outcome is told, even when it reads as the last one did.
            voice.inPass = true;
            voice.progressToldAt = now;
            voice.told.clear();
        }
        if (progress && now - voice.progressToldAt >= kProgressEveryMilliseconds) {
            Announce(window, voice);
            voice.progressToldAt = now;
        }
    }
    SetTimer(window, kSettleTimer, kSettleMilliseconds, Settled);
}
