/*
 * Hands out a shrinking rectangle: each edge-aligned control takes its strip and moves that edge
 * inwards for those placed after it.
 */
#include "Layout.h"

#include <algorithm>

void PlaceAligned(int width, int height, std::span<TAlignedPlace> places)
{
    // What is left for the controls still to place.
    int left = 0, top = 0, right = width, bottom = height;
    // The edges can cross: in a height of 50, a Top of 40 and a Bottom of 20 leave top at 40 and
    // bottom at 30, so what is left counts as 0, not -10.
    const auto across = [&] { return std::max(0, right - left); };
    const auto down = [&] { return std::max(0, bottom - top); };
    for (const TAlign pass :
         {TAlign::Top, TAlign::Bottom, TAlign::Left, TAlign::Right, TAlign::Client}) {
        // Within one alignment, the control created first lies outermost.
        for (TAlignedPlace &place : places) {
            if (place.align != pass)
                continue;
            TBounds &b = place.bounds;
            switch (pass) {
            case TAlign::Top:
                b = {left, top, across(), b.height};
                top += b.height;
                break;
            case TAlign::Bottom:
                b = {left, bottom - b.height, across(), b.height};
                bottom -= b.height;
                break;
            case TAlign::Left:
                b = {left, top, b.width, down()};
                left += b.width;
                break;
            case TAlign::Right:
                // In a width of 300, Right controls of 50 and 30 go to 250 and 220.
                b = {right - b.width, top, b.width, down()};
                right -= b.width;
                break;
            case TAlign::Client:
                // No edge moves here, so several Client controls get the same place.
                b = {left, top, across(), down()};
                break;
            case TAlign::None:
                break;
            }
        }
    }
}
