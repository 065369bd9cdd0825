/*
 * Converts the document's image and fills the pixel part of a print job from it. The job borrows
 * the buffer, while its ownership goes back to the caller.
 */
#include "editor/EditorPrintJob.h"

#include "editor/TweakDoc.h"
#include "engine/CmsTypes.h"

#include <cmath>

std::int32_t EditorPrintFormat(bool cmyk) { return cmyk ? CmsPixelFormat::Cmyk8 : CmsPixelFormat::Bgr8; }

std::int32_t RoundPrintMillimetres(double mm)
{
    // A resolution read from a file can make any size: nothing sensible
    // prints beyond a kilometre.
    if (!(mm >= 0.0) || mm > 1.0e6)
        return 0;
    // Halves round away from zero: 209.5 gives 210, and 0.4 gives 0.
    return static_cast<std::int32_t>(std::lround(mm));
}

PrintPixels PrepareEditorPrintJob(CTweakDoc& doc, bool cmyk, EditorPrintJob* job)
{
    if (!job)
        return nullptr;
    PrintPixels pixels(doc.ConvertImage(kPrintTransform, EditorPrintFormat(cmyk)));
    if (!pixels)
        return nullptr;
    double widthMm = 0, heightMm = 0;
    doc.GetImagePhysicalSize(&widthMm, &heightMm);
    job->cmyk = cmyk ? 1 : 0;
    // Valid only while the caller keeps the returned PrintPixels.
    job->pixels = pixels.get();
    job->width = doc.GetImageWidth();
    job->height = doc.GetImageHeight();
    job->widthMm = RoundPrintMillimetres(widthMm);
    job->heightMm = RoundPrintMillimetres(heightMm);
    return pixels;
}
