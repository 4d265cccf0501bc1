// Aligned controls within their parent: the window's panels and list as the window is
// resized, alike on every system.

#include "platform/Layout.h"

#include <doctest/doctest.h>

#include <vector>

namespace {

// The window's own: the list fills what the panels leave, the left panel runs down to the
// bottom one, and a control aligned None stays where it is.
std::vector<TAlignedPlace> WindowPlaces()
{
    return {{TAlign::Client, {159, 0, 247, 351}},
            {TAlign::Left, {0, 0, 159, 351}},
            {TAlign::Bottom, {0, 351, 406, 93}},
            {TAlign::None, {2, 3, 151, 19}}};
}

bool Same(const TBounds &a, const TBounds &b)
{
    return a.left == b.left && a.top == b.top && a.width == b.width && a.height == b.height;
}

} // namespace

TEST_CASE("aligned controls follow the parent's size and come back whole")
{
    struct Case {
        int width, height;
        TBounds list, left, bottom;
    };
    const Case cases[] = {
        {406, 444, {159, 0, 247, 351}, {0, 0, 159, 351}, {0, 351, 406, 93}},
        {600, 700, {159, 0, 441, 607}, {0, 0, 159, 607}, {0, 607, 600, 93}},
        // Too small: the panels keep their own size, the list has nothing left.
        {100, 50, {159, 0, 0, 0}, {0, 0, 159, 0}, {0, -43, 100, 93}},
        // And grown again, everything is as designed.
        {406, 444, {159, 0, 247, 351}, {0, 0, 159, 351}, {0, 351, 406, 93}},
    };
    std::vector<TAlignedPlace> places = WindowPlaces();
    for (const Case &c : cases) {
        CAPTURE(c.width);
        CAPTURE(c.height);
        PlaceAligned(c.width, c.height, places);
        CHECK(Same(places[0].bounds, c.list));
        CHECK(Same(places[1].bounds, c.left));
        CHECK(Same(places[2].bounds, c.bottom));
        CHECK(Same(places[3].bounds, {2, 3, 151, 19}));
    }
}

TEST_CASE("top and right controls take their edges first in their turn")
{
    std::vector<TAlignedPlace> places = {{TAlign::Right, {0, 0, 30, 10}},
                                         {TAlign::Top, {0, 0, 10, 20}},
                                         {TAlign::Client, {0, 0, 1, 1}}};
    PlaceAligned(200, 100, places);
    CHECK(Same(places[1].bounds, {0, 0, 200, 20}));
    CHECK(Same(places[0].bounds, {170, 20, 30, 80}));
    CHECK(Same(places[2].bounds, {0, 20, 170, 80}));
}
