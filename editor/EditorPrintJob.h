#pragma once
// What the editor hands its host's print function: the image converted
// into the edited profile's device space, its size in pixels and in
// millimetres, the editor's print set-up, the frame's title and the host's
// own pointer. The pixels belong to the editor and live only for the call.

#include "printer/print/PrintImage.h"

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

class CTweakDoc;

struct EditorPrintJob
{
    // 1 for CMYK pixels (4 bytes each), 0 for RGB (3 bytes each, blue
    // first, as a device-independent bitmap's rows are).
    std::int32_t cmyk = 0;
    // 8-bit samples, rows top-down and packed.
    std::uint8_t* pixels = nullptr;
    std::int32_t width = 0;
    std::int32_t height = 0;
    // The image's physical size, rounded to whole millimetres.
    std::int32_t widthMm = 0;
    std::int32_t heightMm = 0;
    // The editor's set-up, kept between jobs: what the print function
    // changes in it (the destination, the paper) is what the next job
    // starts from.
    PrintSetup* setup = nullptr;
    // UTF-8.
    std::string title;
    void* hostData = nullptr;
};

// The transform that takes the image into the edited profile's device space.
inline constexpr int kPrintTransform = 7;

struct FreeDeleter
{
    void operator()(std::uint8_t* p) const { std::free(p); }
};
using PrintPixels = std::unique_ptr<std::uint8_t, FreeDeleter>;

// The engine's pixel format of a job's samples.
std::int32_t EditorPrintFormat(bool cmyk);

// A millimetre size rounded to a whole number; 0 for what is not a size.
std::int32_t RoundPrintMillimetres(double mm);

// Converts the document's whole image for printing and fills the job's
// pixel part (flag, pixels, sizes); the caller fills the rest. Null, and the
// job's pixel part untouched, when the image cannot be converted.
PrintPixels PrepareEditorPrintJob(CTweakDoc& doc, bool cmyk, EditorPrintJob* job);
