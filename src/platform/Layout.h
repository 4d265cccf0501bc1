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

#include <span>

// One aligned control: how it is aligned, and its place, which PlaceAligned sets.
struct TAlignedPlace {
    TAlign align;
    TBounds bounds;
};

// Places aligned controls, given in creation order, within a client area of width × height:
// the Top ones first, then Bottom, Left and Right, and Client last, which takes what is left.
// Each keeps its own height (Top, Bottom) or width (Left, Right) however little room is left,
// so that it comes back whole when the parent grows again. Those aligned None keep their place.
void PlaceAligned(int width, int height, std::span<TAlignedPlace> places);
