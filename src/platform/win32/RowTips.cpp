/*
 * Mouse messages create the tooltip when first needed, lay its one tool over the row under the
 * pointer, and are then relayed so that the tooltip can time its own showing. The control holds
 * the shared state: rowTip_ is the tooltip's window and tipRow_ the row last decided, -1 for none.
 * A row's text is asked for only when the row differs from tipRow_.
 */
#include "RowTips.h"

#include "platform/Controls.h"

#include <commctrl.h>

#include <optional>
#include <string>

namespace {

// The tool that covers the row under the mouse; one per list.
constexpr UINT_PTR kRowTool = 1;

// The list's window and the id together name the tool, so each message about it must carry this
// same pair.
TOOLINFOW RowTool(HWND list) {
    TOOLINFOW tool = {};
    tool.cbSize = sizeof tool;
    tool.hwnd = list;
    tool.uId = kRowTool;
    return tool;
}

HWND MadeTooltip(TControl *list) {
    const HWND window = static_cast<HWND>(list->hwnd_);
    if (list->rowTip_)
        return static_cast<HWND>(list->rowTip_);
    const HWND tooltip =
        CreateWindowExW(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr, WS_POPUP | TTS_NOPREFIX,
                        CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, window, nullptr,
                        GetModuleHandleW(nullptr), nullptr);
    if (!tooltip)
        return nullptr;
    TOOLINFOW tool = RowTool(window);
    tool.lpszText = const_cast<wchar_t *>(L"");
    SendMessageW(tooltip, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&tool));
    // A long name wraps at the screen's width rather than running off it.
    SendMessageW(tooltip, TTM_SETMAXTIPWIDTH, 0, GetSystemMetrics(SM_CXSCREEN));
    list->rowTip_ = tooltip;
    // No row is decided yet, so the first move onto a row differs from -1 and fills in the tool.
    list->tipRow_ = -1;
    return tooltip;
}

// Decides the tooltip for the row at point (the list's client coordinates).
void DecideFor(TControl *list, HWND tooltip, POINT point) {
    const HWND window = static_cast<HWND>(list->hwnd_);
    const long row = RowAt(window, point);
    // Moving within one row neither measures its text again nor hides a tip that is showing.
    if (row == list->tipRow_)
        return;
    list->tipRow_ = row;
    TOOLINFOW tool = RowTool(window);
    std::optional<std::wstring> text;
    if (row >= 0 && SendMessageW(window, LB_GETITEMRECT, static_cast<WPARAM>(row),
                                 reinterpret_cast<LPARAM>(&tool.rect)) != LB_ERR)
        text = list->NativeRowTip(static_cast<std::size_t>(row));
    if (!text)
        GetClientRect(window, &tool.rect);
    // A tooltip with no text does not show.
    SendMessageW(tooltip, TTM_POP, 0, 0);
    SendMessageW(tooltip, TTM_NEWTOOLRECTW, 0, reinterpret_cast<LPARAM>(&tool));
    tool.lpszText = text ? text->data() : const_cast<wchar_t *>(L"");
    SendMessageW(tooltip, TTM_UPDATETIPTEXTW, 0, reinterpret_cast<LPARAM>(&tool));
}

} // namespace

long RowAt(HWND list, POINT point) {
    RECT client;
    GetClientRect(list, &client);
    const LRESULT height = SendMessageW(list, LB_GETITEMHEIGHT, 0, 0);
    // A failed height query gives LB_ERR, which is negative; turning away zero as well keeps the
    // division below valid.
    if (!PtInRect(&client, point) || height <= 0)
        return -1;
    // With rows 16 pixels high and row 100 at the top, y = 40 gives 100 + 40 / 16 = 102. In a list
    // of 102 rows that is the blank space below the last one, so the answer is -1.
    const LRESULT row = SendMessageW(list, LB_GETTOPINDEX, 0, 0) + point.y / height;
    return row >= 0 && row < SendMessageW(list, LB_GETCOUNT, 0, 0) ? static_cast<long>(row) : -1;
}

void RowTipsMouseMessage(TControl *list, const MSG &message) {
    // The wheel moves rows under a still mouse. Its message lies within the mouse range tested
    // below, so it must be taken out first.
    if (message.message == WM_MOUSEWHEEL) {
        RowTipsForget(list);
        return;
    }
    if (message.message < WM_MOUSEFIRST || message.message > WM_MOUSELAST)
        return;
    const HWND tooltip = MadeTooltip(list);
    if (!tooltip)
        return;
    // The casts keep the sign: a captured mouse left of or above the list gives negative
    // coordinates, which RowAt answers with -1.
    if (message.message == WM_MOUSEMOVE)
        DecideFor(list, tooltip,
                  {static_cast<short>(LOWORD(message.lParam)),
                   static_cast<short>(HIWORD(message.lParam))});
    // Relayed after the decision, so the tooltip judges the move by the new row's rectangle.
    MSG relayed = message;
    SendMessageW(tooltip, TTM_RELAYEVENT, 0, reinterpret_cast<LPARAM>(&relayed));
}

void RowTipsForget(TControl *list) {
    list->tipRow_ = -1;
    if (list->rowTip_)
        SendMessageW(static_cast<HWND>(list->rowTip_), TTM_POP, 0, 0);
}

void RowTipsDestroy(TControl *list) {
    // The tooltip is an owned popup, which the system destroys along with its owner, so the handle
    // may already be dead here.
    if (list->rowTip_ && IsWindow(static_cast<HWND>(list->rowTip_)))
        DestroyWindow(static_cast<HWND>(list->rowTip_));
    list->rowTip_ = nullptr;
    list->tipRow_ = -1;
}
