#pragma once
// Draws a device-independent bitmap (a DIB section) into any rectangle of a
// DC from any rectangle of the bitmap: averaged when reduced (the halftoning
// draw), picked pixel by pixel otherwise. The object owns the bitmap it is
// given until the caller detaches it again; 24- and 32-bit sections only (no
// palettes on this platform).

#include "input/imageformats/DibSection.h"

#include <wx/gdicmn.h>
#include <wx/image.h>

#include <filesystem>

class wxDC;
struct ResourceModule;

class CDib
{
public:
    CDib() = default;
    ~CDib();
    CDib(const CDib&) = delete;
    CDib& operator=(const CDib&) = delete;

    // Attaches a section (the object owns it from now on); false for a null
    // handle or one without pixels.
    BOOL Attach(DibHandle bitmap);
    // Gives the bitmap back without deleting it.
    DibHandle Detach();
    DibHandle GetSafeHandle() const { return m_handle; }

    // Loads a BMP file (8, 24 or 32 bits, uncompressed) as a 24-bit section
    // of its own size and attaches it. False, with the bitmap held before
    // kept, when the file cannot be read or is no such picture.
    BOOL LoadFromFile(const std::filesystem::path& path);
    // The same from the "BITMAP" picture id of module (null: the program's
    // resource module).
    BOOL LoadFromResource(int id, const ResourceModule* module = nullptr);
    wxSize GetSize() const;

    // Draws source (null: the whole bitmap) into destination (null: the
    // source's size at its place). useDrawDib averages the pixels a reduced
    // picture covers; without it pixels are picked. The palette and
    // foreground arguments have no meaning on true-colour displays. 0 when
    // nothing is attached.
    BOOL Draw(wxDC& dc, const wxRect* destination, const wxRect* source, BOOL useDrawDib = TRUE,
              void* palette = nullptr, BOOL foreground = FALSE);

    // The picture Draw would put on the DC, as an image of the destination's
    // size (invalid when nothing is attached or the rectangles are empty).
    wxImage Render(const wxRect& source, const wxSize& destination, bool average) const;
    // The same picture with its top left at `at` in into (RGB), made only
    // where it lands inside into; the rest of into is left as it was. False
    // when nothing is attached or the rectangles are empty.
    bool RenderInto(const wxRect& source, const wxSize& destination, bool average, wxImage& into,
                    const wxPoint& at) const;
    // Draws source stretched into destination as Draw does, straight onto
    // the DC's own drawing surface where it has one (GTK 3's cairo), and
    // only the part inside the DC's clip: no picture, no bitmap and no
    // conversions between them on the way. Elsewhere Draw's way. 0 when
    // nothing is attached.
    BOOL DrawDirect(wxDC& dc, const wxRect& destination, const wxRect& source, bool average);
    void Free();

private:
    DibHandle m_handle = nullptr;
};

// A DIB section decoded from a "GZDATA" picture (a gzip-packed BMP file);
// false (dib untouched) when there is none or it does not decode.
bool LoadGzipDibSection(int id, CDibSection& dib);
