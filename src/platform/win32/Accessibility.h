#pragma once

// What assistive technology is told about our controls. Each control answers for itself with
// the system's own object for its kind of window, except where that object can't know: the
// name that the design gives a control (or the caption of the label that names an edit box),
// a panel as a pane, the drive box's drive as its value, the map list's rows as its entries
// and whether several can be selected, and the directory tree as an outline whose lines have
// their levels. The lists draw their rows from data of their own, so their rows are answered
// from that data too, row by row as asked: a list of 100,000 entries costs nothing until a
// screen reader reads it, and then only the rows it reads.

#include <windows.h>

class TControl;

// Answers WM_GETOBJECT for control's window; false when the system's default answer is
// to be given instead (an object other than the client area, or none could be made).
bool AnswerGetObject(TControl *control, WPARAM wParam, LPARAM lParam, LRESULT &result);

// The status line's progress bar answers for itself, as the line's progress.
void AnswerForProgressBar(HWND bar);
