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
// The form's accelerators (the undo keys), translated into its commands; true when message
// was one. Ctrl+Z stays with an edit box that has typing of its own to undo.
bool HandleAcceleratorKey(MSG &message);
// The commands of the form's accelerators.
inline constexpr unsigned kUndoCommand = 0x7001;
inline constexpr unsigned kRedoCommand = 0x7002;
