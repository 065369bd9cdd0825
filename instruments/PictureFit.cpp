/*
 * Computes where a picture is drawn in its item, either filling it or scaled evenly and centred.
 */
#include "instruments/PictureFit.h"

#include <cmath>

PictureRect FitPictureRect(int pictureWidth, int pictureHeight, PictureRect item, bool fit)
{
    if (!fit || pictureWidth <= 0 || pictureHeight <= 0 || item.width <= 0 || item.height <= 0)
        return item;
    const double sx = double(item.width) / pictureWidth;
    const double sy = double(item.height) / pictureHeight;
    // std::round is half away from zero, as the drawn size is rounded.
    const double s = std::round(pictureHeight * sx) > item.height ? sy : sx;
    // A 400 x 200 picture in a 100 x 100 item uses scale 0.25, giving 100 x 50 and moving y down
    // by 25.
    const int width = static_cast<int>(std::round(pictureWidth * s));
    const int height = static_cast<int>(std::round(pictureHeight * s));
    PictureRect r = item;
    r.x += (item.width - width) / 2;
    r.y += (item.height - height) / 2;
    r.width = width;
    r.height = height;
    return r;
}
