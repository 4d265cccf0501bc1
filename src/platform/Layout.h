#pragma once

// Where controls go within their parent, the same on every system.

// How a control follows its parent's edges when the parent is resized. Controls are placed
// in this order: Top, Bottom, Left, Right, then Client, which takes what is left.
enum class TAlign { None, Top, Bottom, Left, Right, Client };

// A control's place within its parent's client area, or a form's place on the screen.
struct TBounds {
    int left;
    int top;
    int width;
    int height;
};
