// The status line: its text drawn by us, so that it stops short of the progress bar, which
// is a standard progress control at the line's right end, shown only while a pass reports.

#include "platform/Controls.h"

#include "Accessibility.h"
#include "AccessibleEvents.h"
#include "ControlWindow.h"
#include "WideText.h"
#include "WindowClasses.h"

#include "platform/Errors.h"

#include <commctrl.h>

#include <algorithm>
#include <memory>
#include <stdexcept>
#include <string>

namespace {

// The bar shows a fraction, so counts of any size fit its range.
constexpr int kBarSteps = 1000;
// At 96 pixels per inch: the bar's width and height, and the gap left of it.
constexpr int kBarWidth = 100;
constexpr int kBarHeight = 17;
constexpr int kBarGap = 6;

int Scaled(const TControl *control, int pixels) {
    return MulDiv(pixels, FormOf(control)->dpi_, 96);
}

bool BarShown(const TStatusLine &line) {
    return line.bar_ && IsWindowVisible(static_cast<HWND>(line.bar_));
}

} // namespace

TStatusLine *NewStatusLine(TPanel *parent, const char *name, TBounds bounds) {
    auto owned = std::make_unique<TStatusLine>();
    TStatusLine *line = owned.get();
    line->parent_ = parent;
    line->name_ = name;
    parent->children_.push_back(std::move(owned));
    const HWND window = CreateWindowExW(
        0, L"TStatusLine", L"",
        WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN | SS_OWNERDRAW | SS_NOPREFIX,
        Scaled(parent, bounds.left), Scaled(parent, bounds.top), Scaled(parent, bounds.width),
        Scaled(parent, bounds.height), Hwnd(parent), nullptr, GetModuleHandleW(nullptr), nullptr);
    if (!window)
        throw std::runtime_error("Cannot create the window's control " + std::string(name) + ". " +
                                 SystemErrorText(static_cast<int>(GetLastError())));
    line->hwnd_ = window;
    SetControlOf(window, line);
    SendMessageW(window, WM_SETFONT, reinterpret_cast<WPARAM>(FormOf(parent)->formFont_), FALSE);
    const HWND bar = CreateWindowExW(0, PROGRESS_CLASSW, L"", WS_CHILD | PBS_SMOOTH, 0, 0, 0, 0,
                                     window, nullptr, GetModuleHandleW(nullptr), nullptr);
    if (bar) {
        SendMessageW(bar, PBM_SETRANGE32, 0, kBarSteps);
        AnswerForProgressBar(bar);
        line->bar_ = bar;
        line->NativePlaceBar();
    }
    return line;
}

void TStatusLine::NativePlaceBar() {
    if (!bar_)
        return;
    RECT client;
    GetClientRect(Hwnd(this), &client);
    const int width = std::min(static_cast<int>(client.right), Scaled(this, kBarWidth));
    const int height = std::min(static_cast<int>(client.bottom), Scaled(this, kBarHeight));
    MoveWindow(static_cast<HWND>(bar_), client.right - width, (client.bottom - height) / 2, width,
               height, TRUE);
}

void TStatusLine::NativeShowProgress(std::string_view text, std::size_t done, std::size_t total) {
    const std::size_t shown = total == 0 ? 0 : std::min(done, total) * kBarSteps / total;
    if (bar_) {
        SendMessageW(static_cast<HWND>(bar_), PBM_SETPOS, static_cast<WPARAM>(shown), 0);
        ShowWindow(static_cast<HWND>(bar_), SW_SHOWNA);
        // Painted now, not when the loop next takes its messages: the system may show the
        // window as it is at that moment, with the bar still unpainted.
        UpdateWindow(static_cast<HWND>(bar_));
    }
    SetWindowTextW(Hwnd(this), WideFromUtf8(text).c_str());
    InvalidateRect(Hwnd(this), nullptr, TRUE);
    StatusTextChanged(this, true);
}

void TStatusLine::NativeShowMessage(std::string_view text) {
    if (held_)
        return;
    if (bar_)
        ShowWindow(static_cast<HWND>(bar_), SW_HIDE);
    SetWindowTextW(Hwnd(this), WideFromUtf8(text).c_str());
    InvalidateRect(Hwnd(this), nullptr, TRUE);
    StatusTextChanged(this, false);
}

void TStatusLine::NativeDrawItem(const void *drawItem) {
    const auto &item = *static_cast<const DRAWITEMSTRUCT *>(drawItem);
    FillRect(item.hDC, &item.rcItem, GetSysColorBrush(COLOR_BTNFACE));
    RECT text = item.rcItem;
    if (BarShown(*this))
        text.right = std::max(text.left, text.right - Scaled(this, kBarWidth + kBarGap));
    const std::wstring shown = WindowText(Hwnd(this));
    SetBkMode(item.hDC, TRANSPARENT);
    SetTextColor(item.hDC, GetSysColor(COLOR_BTNTEXT));
    const HGDIOBJ before = SelectObject(item.hDC, static_cast<HFONT>(FormOf(this)->formFont_));
    DrawTextW(item.hDC, shown.c_str(), static_cast<int>(shown.size()), &text,
              DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX | DT_END_ELLIPSIS);
    SelectObject(item.hDC, before);
}

void ShowMessage(TStatusLine *line, std::string_view text) {
    line->NativeShowMessage(text);
}
