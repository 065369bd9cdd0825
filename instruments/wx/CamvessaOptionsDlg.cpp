/*
 * Shows the options as a modal dialog and turns one slider position into the two counts stored in
 * the document. ShowModal loads the window from its XRC template on first use, then OnInitDialog
 * fills it from the document. The document changes only in OnOK; Cancel leaves it alone. The two
 * library buttons work apart from the slider: each makes its own driver, which lives until
 * RunLibrary returns.
 */
#include "instruments/wx/CamvessaOptionsDlg.h"

#include "core/wx/ResourceModule.h"
#include "instruments/Camvessa.h"
#include "instruments/InstrumentStrings.h"
#include "instruments/wx/WxPromptService.h"

#include <wx/button.h>
#include <wx/log.h>
#include <wx/slider.h>
#include <wx/stattext.h>
#include <wx/utils.h>
#include <wx/xrc/xmlres.h>

#include <algorithm>
#include <cmath>

namespace {

wxWindow* Item(wxWindow* dialog, const char* name)
{
    return dialog->FindWindow(wxXmlResource::GetXRCID(name, wxID_NONE));
}

} // namespace

CCamvessaOptionsDlg::CCamvessaOptionsDlg(wxWindow* parent, ICamvessaOptionsDocument* document,
                                         DriverFactory makeDriver)
    : m_pParent(parent), m_pDocument(document), m_makeDriver(std::move(makeDriver))
{
}

CCamvessaOptionsDlg::~CCamvessaOptionsDlg() = default;

// The scale is reversed: more averaging means a lower, slower position. Averaging 7 gives 9, and 1
// to 14 survive the trip through CountsFromSlider. A larger value such as 20 sits at 2 and is
// stored as 14 on OK.
int CCamvessaOptionsDlg::SliderFromAveraging(int averaging)
{
    return std::clamp(16 - averaging, 2, 15);
}

// The missed count grows exponentially with the speed: position 2 gives 14 and 8, position 9 gives
// 7 and 15, position 15 gives 1 and 27.
void CCamvessaOptionsDlg::CountsFromSlider(int slider, int* averaging, int* missed)
{
    *averaging = std::clamp(16 - slider, 1, 14);
    *missed = static_cast<int>(std::lround(std::exp(slider * 0.0976) * 6.3045));
}

// Gives 0 until OnInitDialog has found the slider.
int CCamvessaOptionsDlg::GetSliderValue() const
{
    return m_pSlider ? std::clamp(m_pSlider->GetValue(), 2, 15) : 0;
}

int CCamvessaOptionsDlg::ShowModal()
{
    // The window is created once. A later call skips loading, so these button handlers are not
    // bound twice, but still runs OnInitDialog to read the document again.
    if (!GetHandle()) {
        bool made = false;
        {
            // Keeps wx from showing its own error when the template cannot be loaded; the caller
            // just gets wxID_CANCEL.
            wxLogNull quiet;
            made = wxXmlResource::Get()->LoadDialog(this, m_pParent, "IDD_CAMVESSA_OPTIONS");
        }
        if (!made)
            return wxID_CANCEL;
        SetName("CCamvessaOptionsDlg");
        Bind(wxEVT_BUTTON, &CCamvessaOptionsDlg::OnOK, this, wxID_OK);
        Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { RunLibrary(true); },
             wxXmlResource::GetXRCID("IDC_CAMVESSA_CALIBRATE"));
        Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { RunLibrary(false); },
             wxXmlResource::GetXRCID("IDC_CAMVESSA_DIAGNOSE"));
    }
    if (!OnInitDialog())
        return wxID_CANCEL;
    return wxDialog::ShowModal();
}

bool CCamvessaOptionsDlg::OnInitDialog()
{
    wxString text;
    if (LoadStringResource(IDD_CAMVESSA_OPTIONS, text))
        SetTitle(text);
    // One number serves as string id and as the end of the control's name, as in
    // IDC_CAMVESSA_TEXT1532. A missing control or string leaves the template's text in place.
    for (int id = IDC_TEXT_FIRST; id < IDC_TEXT_FIRST + 6; ++id)
        if (wxWindow* item = Item(this, wxString::Format("IDC_CAMVESSA_TEXT%d", id).c_str()))
            if (LoadStringResource(static_cast<unsigned>(id), text))
                item->SetLabel(text);
    m_pSlider = dynamic_cast<wxSlider*>(Item(this, "IDC_CAMVESSA_SPEED"));
    m_pNumber = dynamic_cast<wxStaticText*>(Item(this, "IDC_CAMVESSA_NUMBER"));
    // ShowNumber and the slider handler use both pointers unchecked, so the dialog does not open
    // without them.
    if (!m_pSlider || !m_pNumber)
        return false;
    m_pSlider->SetRange(2, 15);
    // These defaults apply when there is no document. The missed count read here is not used: OnOK
    // works out a new one from the slider.
    int averaging = 7, missed = 12;
    if (m_pDocument)
        m_pDocument->GetCamvessaCounts(averaging, missed);
    m_pSlider->SetValue(SliderFromAveraging(averaging));
    m_pSlider->Bind(wxEVT_SLIDER, [this](wxCommandEvent&) {
        m_pSlider->SetValue(GetSliderValue());
        ShowNumber();
    });
    ShowNumber();
    return true;
}

void CCamvessaOptionsDlg::ShowNumber()
{
    // Positions 2 to 15 are shown to the user as 1 to 14.
    m_pNumber->SetLabel(wxString::Format("%d", GetSliderValue() - 1));
}

void CCamvessaOptionsDlg::OnOK(wxCommandEvent&)
{
    int averaging = 0, missed = 0;
    CountsFromSlider(GetSliderValue(), &averaging, &missed);
    if (m_pDocument)
        m_pDocument->SetCamvessaCounts(averaging, missed);
    EndModal(wxID_OK);
}

void CCamvessaOptionsDlg::RunLibrary(bool calibrate)
{
    // Open gets the document's port plus one, so a stored 0 opens port 1, as does a missing
    // document.
    const int port = (m_pDocument ? m_pDocument->GetSpectroPort() : 0) + 1;
    std::unique_ptr<CCamvessa> driver;
    for (;;) {
        {
            wxBusyCursor wait;
            driver = m_makeDriver ? m_makeDriver() : nullptr;
            // Open reports success with 1. A driver that failed is destroyed before the prompt
            // appears, so Retry starts with a new one. The inner block also ends the busy cursor
            // before the user is asked.
            if (driver && driver->Open(port, 9600, 'N', 8, 1) != 1)
                driver.reset();
        }
        if (driver)
            break;
        CWxPromptService prompts(this);
        if (prompts.Ask(PromptRequest::Message(IDS_CAMVESSA_NO_OPEN, kPromptButtonsRetryCancel), {}, nullptr) !=
            kPromptRetry)
            return;
    }
    if (calibrate)
        driver->RunLibraryCalibration();
    else
        driver->RunLibraryDiagnosis();
}
