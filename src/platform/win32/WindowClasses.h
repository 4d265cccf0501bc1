#pragma once

// The window classes of the controls: the standard classes superclassed under the controls'
// class names, and the form's and the panels' own. Their procedures answer the system and
// queue handlers; they never run one.

#include <windows.h>

class TControl;

void RegisterWindowClasses();
// A form's own class, named after the form ("TForm1").
void RegisterFormClass(const wchar_t *className);
// The control that window belongs to, or null.
TControl *ControlOf(HWND window);
void SetControlOf(HWND window, TControl *control);
// Tab and Shift+Tab along the form's focus order; true when message was one.
bool HandleFocusKey(const MSG &message);
