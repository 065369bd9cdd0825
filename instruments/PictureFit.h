#pragma once
// Where the instrument picture dialog draws its picture: stretched over the
// whole item, or (fit) scaled to fit keeping its shape and centred.

struct PictureRect
{
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    bool operator==(const PictureRect&) const = default;
};

// A picture of pictureWidth x pictureHeight in item. A picture without
// size is stretched over the item.
PictureRect FitPictureRect(int pictureWidth, int pictureHeight, PictureRect item, bool fit);
