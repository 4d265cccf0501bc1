#include "BusyShown.h"

#include "ControlWindow.h"
#include "WideText.h"

#include <windows.h>

#include <utility>

namespace {

int busyDepth = 0;

TStatusLine *StatusLineBelow(TControl *control) {
    if (auto *line = dynamic_cast<TStatusLine *>(control))
        return line;
    for (const auto &child : control->children_)
        if (TStatusLine *line = StatusLineBelow(child.get()))
            return line;
    return nullptr;
}

} // namespace

TBusyShown::TBusyShown(TControl *control, std::string what)
    : what_(std::move(what)) {
    ++busyDepth;
    cursorBefore_ = SetCursor(LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_WAIT)));
    line_ = StatusLineBelow(FormOf(control));
    if (!line_)
        return;
    before_ = WindowText(Hwnd(line_));
    line_->NativeShowMessage(what_);
    // The list is refilled meanwhile, which would have the line count its matches: what is
    // being done stays until a pass reports, or until this ends.
    heldBefore_ = line_->held_;
    line_->held_ = true;
    UpdateWindow(Hwnd(line_));
}

TBusyShown::~TBusyShown() {
    if (line_) {
        line_->held_ = heldBefore_;
        if (WindowText(Hwnd(line_)) == WideFromUtf8(what_))
            line_->NativeShowMessage(Utf8FromWide(before_));
    }
    SetCursor(cursorBefore_ ? static_cast<HCURSOR>(cursorBefore_)
                            : LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW)));
    --busyDepth;
}

bool ShowingBusy() {
    return busyDepth > 0;
}
