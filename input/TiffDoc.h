#pragma once
// A TIFF image shown in the wizard: the document opens the file by path,
// turns it once into a 24-bit DIB section for display and from then on keeps
// only that picture; the views that show it share it.

#include "controls/Dib.h"

#include <memory>
#include <wx/string.h>

class CTiffImage;
class wxDC;

class CTiffDoc
{
public:
    CTiffDoc();
    virtual ~CTiffDoc();
    CTiffDoc(const CTiffDoc&) = delete;
    CTiffDoc& operator=(const CTiffDoc&) = delete;

    void ReleaseImage();
    // Opens path as the document's image (the loading half of the
    // document's serialisation); false when it cannot be opened.
    bool Serialize(const wxString& path);
    // Builds the display picture from the held image (once). An image that
    // cannot be read whole leaves no picture.
    virtual void PrepareBitmap(wxDC* dc);

    bool HasImage() const { return m_pImage != nullptr; }
    bool HasBitmap() const { return m_dib.GetSafeHandle() != nullptr; }
    CDib& GetDib() { return m_dib; }
    const wxString& GetPathName() const { return m_strPathName; }
    int GetImageWidth() const { return m_nWidth; }
    int GetImageHeight() const { return m_nHeight; }

    void* m_pBits = nullptr;
    std::unique_ptr<CTiffImage> m_pImage;
    // Non-zero: libtiff reports through its own handlers; 0: they are quiet
    // and the document shows its own messages.
    int m_bLibraryMessages = 1;
    int m_bAllowLzw = 1;

private:
    void LoadFromTiff(wxDC* dc);

    CDib m_dib; // owns the display section
    int m_nHeight = 0;
    int m_nWidth = 0;
    wxString m_strPathName;
};
