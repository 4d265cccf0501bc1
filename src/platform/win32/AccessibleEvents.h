#pragma once

// What assistive technology is told as it changes: the current row of a list as its focus
// and selection, where the system's list box does not tell them itself, and the status
// line's text once it has settled.

#include <windows.h>

class TStatusLine;

// Where a list's current row and selection stood before a message.
struct TListMarks {
    long caret = -1;
    long selected = -1; // the selected row, or in a list of several how many are selected
    long anchor = -1;
    bool caretSelected = false;
    bool focused = false;
    unsigned long systemEvents = 0; // the row events that the system had sent for the list
};

// Whether message can move a list's current row or its selection, and so is marked.
bool MayMoveRows(UINT message, WPARAM wParam);
TListMarks MarkRows(HWND list);
// After the message: what moved since before is told to clients once the system has had its
// say, unless the system's own list box told it. reset: the rows themselves were replaced.
void TellRowMoves(HWND list, const TListMarks &before, bool reset);
// The message posted to a list for that; its window procedure passes it here.
inline constexpr UINT kTellRowMovesMessage = 0x8000 + 2; // WM_APP + 2
void TellPendingRowMoves(HWND list);

// The status line shows another text: a pass's progress, or a message.
void StatusTextChanged(TStatusLine *line, bool progress);
