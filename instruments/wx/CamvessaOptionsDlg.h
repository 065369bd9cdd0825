#pragma once
// The Camvessa's options: the scanning speed (a slider from Slower to
// Faster that sets the document's averaging and missed counts) and the
// library's own calibration and diagnosis, run on a driver opened for the
// moment on the document's port.

#include "instruments/CamvessaOptionsDocument.h"

#include <wx/dialog.h>

#include <functional>
#include <memory>

class CCamvessa;
class wxSlider;
class wxStaticText;

class CCamvessaOptionsDlg : public wxDialog
{
public:
    // Makes a driver for Calibrate and Diagnose/Fix (null when none can be made).
    using DriverFactory = std::function<std::unique_ptr<CCamvessa>()>;

    CCamvessaOptionsDlg(wxWindow* parent, ICamvessaOptionsDocument* document, DriverFactory makeDriver);
    ~CCamvessaOptionsDlg() override;

    int ShowModal() override;
    int DoModal() { return ShowModal(); }

    int GetSliderValue() const;
    static int SliderFromAveraging(int averaging);
    // The two counts the slider stands for.
    static void CountsFromSlider(int slider, int* averaging, int* missed);

    enum : int {
        IDD_CAMVESSA_OPTIONS = 538,
        IDC_SPEED_SLIDER = 1175,
        IDC_CALIBRATE = 1176,
        IDC_DIAGNOSE = 1177,
        IDC_SPEED_NUMBER = 1179,
        IDC_TEXT_FIRST = 1532, // 1532..1537
    };

protected:
    virtual bool OnInitDialog();

private:
    void ShowNumber();
    void OnOK(wxCommandEvent& event);
    // Opens a driver on the document's port (Retry / Cancel on failure) and runs the library's dialog.
    void RunLibrary(bool calibrate);

    wxWindow* m_pParent;
    ICamvessaOptionsDocument* m_pDocument;
    DriverFactory m_makeDriver;
    wxSlider* m_pSlider = nullptr;
    wxStaticText* m_pNumber = nullptr;
};
