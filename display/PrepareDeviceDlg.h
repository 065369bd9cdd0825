#pragma once
// The steps before the maker's own display colorimeter is used: a CRT
// takes its suction cup disk and no counterweight, an LCD its felt-faced
// plate and the counterweight on the cable. Each dialog shows its steps
// beside a picture of the attachment; the instrument selection page opens
// the one of the display kind until the user asks not to see them again.

#include "instruments/wx/PictDlg.h"

class CPrepareDeviceDlg : public CPictDlg
{
public:
    // "Don't show this again", read from the check box by Continue only:
    // after Cancel it still holds 0.
    int m_dontShowAgain = 0;

    enum { IDC_DONT_SHOW_AGAIN = 1595 };

protected:
    CPrepareDeviceDlg(int templateId, int pictureId, const char* xrcName, wxWindow* parent);
    bool CreateWindow(wxWindow* parent) override;

private:
    void OnContinue(wxCommandEvent& event);

    const char* m_xrcName;
};

class CPrepareDeviceCrtDlg : public CPrepareDeviceDlg
{
public:
    enum { IDD = 561, IDP_PICTURE = 154 };
    explicit CPrepareDeviceCrtDlg(wxWindow* parent);
};

class CPrepareDeviceLcdDlg : public CPrepareDeviceDlg
{
public:
    enum { IDD = 560, IDP_PICTURE = 153 };
    explicit CPrepareDeviceLcdDlg(wxWindow* parent);
};

// Runs the dialog of the display kind (0 CRT, 1 LCD) modally: wxID_OK after
// Continue, else wxID_CANCEL; *dontShowAgain as the dialog left it.
int RunDevicePreparation(int kindIndex, wxWindow* parent, int* dontShowAgain);
