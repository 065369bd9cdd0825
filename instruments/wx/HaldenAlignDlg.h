#pragma once
// The scanning table's alignment dialog of one stage: a picture of the
// sheet with the anchor patch marked, how to steer the head there with the
// table's keys, and the table's Enter key. It ends with OK from its button or
// when its callback reports the table's key (it asks every 250 ms).

#include "controls/FloatingDialog.h"

#include <wx/bitmap.h>

class CHaldenAlignDlg : public CFloatingDialog
{
public:
    // stage 0, 1 or 2 (templates 522, 529, 530; pictures 185, 186, 187).
    CHaldenAlignDlg(int stage, FloatingDialogProc callback, void* table);
    ~CHaldenAlignDlg() override;

    int GetStage() const { return m_nStage; }
    int GetAnchorPictureId() const { return m_nAnchorPictureId; }
    bool HasPictures() const { return m_anchorPicture.IsOk() && m_keyBitmap.IsOk(); }

    static int DialogIdOf(int stage);

protected:
    bool CreateWindow(wxWindow* parent) override;

private:
    void OnPaintItem(wxPaintEvent& event);

    wxBitmap m_keyBitmap;
    wxBitmap m_anchorPicture;
    int m_nAnchorPictureId;
    int m_nStage;
};
