#pragma once

// The tooltip of a list that draws its own rows: the row under the mouse shows its whole text
// when the row draws it cut short, and nothing when it fits. It is decided for that row alone,
// as the mouse comes to it, so a list of any length costs one measurement per row visited.

#include <windows.h>

class TControl;

// The row of list (a list box of rows of one height) at point, in its client area, or -1 where
// there is none. LB_ITEMFROMPOINT gives only 16 bits of index, too few for a long list.
long RowAt(HWND list, POINT point);

// The list's window procedure passes each of its mouse messages here first.
void RowTipsMouseMessage(TControl *list, const MSG &message);
// The rows have moved or changed under the mouse: the next move decides afresh.
void RowTipsForget(TControl *list);
// The tooltip goes with its list's window.
void RowTipsDestroy(TControl *list);
