#pragma once

// A control's window, the form that it lies in, and the text the window holds.

#include "NativeControls.h"

#include <windows.h>

#include <algorithm>
#include <string>

inline HWND Hwnd(const TControl *control) {
    return static_cast<HWND>(control->hwnd_);
}

inline TForm *FormOf(TControl *control) {
    while (control->parent_)
        control = control->parent_;
    return static_cast<TForm *>(control);
}

inline const TForm *FormOf(const TControl *control) {
    return FormOf(const_cast<TControl *>(control));
}

// The window's text as the system keeps it.
inline std::wstring WindowText(HWND window) {
    const int length = GetWindowTextLengthW(window);
    std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
    const int got = GetWindowTextW(window, text.data(), length + 1);
    text.resize(static_cast<std::size_t>(std::max(got, 0)));
    return text;
}
