#pragma once
// The instrument picture dialog: an instruction beside a picture of the
// instrument (on its calibration plate, say). Given a callback it also
// ends by itself, for example when the instrument's button was pressed.

#include "controls/FloatingDialog.h"
#include "input/imageformats/DibSection.h"
#include "instruments/PictureFit.h"

#include <wx/bitmap.h>

class CPictDlg : public CFloatingDialog
{
public:
    // A callback gets a 200 ms timer; without one the dialog has none.
    CPictDlg(int dialogId, int pictureId, wxWindow* parent, FloatingDialogProc callback, void* instrument);
    ~CPictDlg() override;

    // Set by callers before the dialog opens.
    wxString m_strText;       // the instruction, used when m_bUseText is 1
    int m_bUseText = 0;
    int m_bFitPicture = 0;    // scale the picture to fit, keeping its shape

    int GetDialogId() const { return m_nDialogId; }
    int GetPictureId() const { return m_nPictureId; }
    bool HasPicture() const { return m_picture.GetSafeHandle() != nullptr; }
    // Where the picture is drawn inside its control (control coordinates).
    PictureRect GetPictureDrawRect() const;

protected:
    bool CreateWindow(wxWindow* parent) override;
    // The texts of the template table and the picture, once the window exists.
    virtual void OnInitDialog();

private:
    void OnPaintPicture(wxPaintEvent& event);

    CDibSection m_picture;
    int m_nPictureId;
    int m_nDialogId;
    wxBitmap m_pictureBitmap; // the section as drawn, made once
    wxWindow* m_pPictureItem = nullptr;
};
