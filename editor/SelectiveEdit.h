#pragma once
// One selective colour edit as the editor keeps it: a desired Lab colour
// that should print as another Lab colour, reaching the colours around it by
// a colour range and a lightness range. The engine keeps the edits
// themselves; these records are the dialog's working list.

#include "engine/CmsInterfaces.h"

#include <atomic>
#include <cstdint>
#include <string>

struct SelectiveEdit
{
    SelectiveEdit();

    std::string name; // UTF-8
    std::int32_t colorRange = 10;
    std::int32_t lightnessRange = 10;
    ColorValue desired{}; // Lab doubles (kind 7)
    ColorValue printed{}; // Lab doubles (kind 7)
    // Position in the profile's list; -1 until read from or applied to it.
    std::int32_t index = -1;
};

// Lab doubles (kind 7).
ColorValue MakeLabValue(double l, double a, double b);
void ReadLabValue(const ColorValue& value, double* lab);

// The selective-colour interface handed to a worker: holds a reference of
// its own, given out once (the worker consumes it); later takes give null.
class CSelectiveStream
{
public:
    explicit CSelectiveStream(ICmsSelectiveEdits* edits);
    ~CSelectiveStream();
    CSelectiveStream(const CSelectiveStream&) = delete;
    CSelectiveStream& operator=(const CSelectiveStream&) = delete;

    CmsPtr<ICmsSelectiveEdits> Take();

private:
    std::atomic<ICmsSelectiveEdits*> m_edits;
};
