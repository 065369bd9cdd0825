#include "instruments/PictureFit.h"

#include <gtest/gtest.h>

TEST(PictureFit, ScalesKeepingTheShapeAndCentres)
{
    struct Case
    {
        int w, h;
        PictureRect item;
        bool fit;
        PictureRect expect;
    };
    const Case cases[] = {
        {400, 300, {0, 0, 200, 200}, true, {0, 25, 200, 150}},    // by width, moved down 25
        {300, 400, {0, 0, 200, 200}, true, {25, 0, 150, 200}},    // H x sx = 267 > 200: by height
        {400, 300, {0, 0, 200, 200}, false, {0, 0, 200, 200}},    // no fit: stretched over the item
        {100, 100, {10, 20, 300, 100}, true, {110, 20, 100, 100}},
        {3, 2, {0, 0, 10, 10}, true, {0, 1, 10, 7}},              // 6.67 rounds half away from zero
        {2, 3, {0, 0, 10, 10}, true, {1, 0, 7, 10}},
        {200, 200, {5, 5, 200, 200}, true, {5, 5, 200, 200}},
        {0, 100, {0, 0, 50, 50}, true, {0, 0, 50, 50}},           // no picture size: the item
        {100, 100, {0, 0, 0, 50}, true, {0, 0, 0, 50}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FitPictureRect(c.w, c.h, c.item, c.fit), c.expect) << c.w << "x" << c.h;
    }
}
