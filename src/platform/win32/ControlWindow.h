#pragma once

// A control's window, and the form that it lies in.

#include "NativeControls.h"

#include <windows.h>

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
