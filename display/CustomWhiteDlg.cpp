/*
 * Moves a white point between the caller's public members and three validated fields. The values
 * pass through m_fields, which the validators reach by pointer: TransferDataToWindow fills it
 * before the base class shows it, and after OK TransferDataFromWindow copies it back. Validate
 * checks the fields one by one and then x and y as a pair.
 */
#include "display/CustomWhiteDlg.h"
#include "display/DisplayMessageIds.h"

#include "core/wx/ResourceModule.h"
#include "display/NumberValidator.h"

#include <cmath>

#include <wx/radiobut.h>
#include <wx/textctrl.h>
#include <wx/xrc/xmlres.h>

namespace {

const char* const kFields[3] = {"IDC_CUSTOM_TEMPERATURE", "IDC_CUSTOM_X", "IDC_CUSTOM_Y"};

} // namespace

CCustomWhiteDlg::CCustomWhiteDlg(wxWindow* parent, int byTemperature) : m_byTemperature(byTemperature ? 1 : 0)
{
    wxXmlResource::Get()->LoadDialog(this, parent, "IDD_CUSTOM_WHITE");
    // The coordinates have no range of their own here, because whether x is acceptable depends on
    // y; Validate decides that for the pair.
    const CNumberValidator::Rule kelvin{true, 1000.0, 15000.0, true, 0}, coordinate{false, 0, 0, false, 4};
    for (int k = 0; k < 3; ++k)
        if (wxTextCtrl* e = Edit(kFields[k]))
            e->SetValidator(CNumberValidator(&m_fields[k], k == 0 ? kelvin : coordinate));
    for (bool temperature : {true, false})
        if (wxRadioButton* r = Radio(temperature))
            r->Bind(wxEVT_RADIOBUTTON, [this](wxCommandEvent&) { EnableFields(); });
}

wxRadioButton* CCustomWhiteDlg::Radio(bool temperature) const
{
    return dynamic_cast<wxRadioButton*>(FindWindow(XRCID(temperature ? "IDC_BY_TEMPERATURE" : "IDC_BY_XY")));
}

wxTextCtrl* CCustomWhiteDlg::Edit(const char* name) const
{
    return dynamic_cast<wxTextCtrl*>(FindWindow(XRCID(name)));
}

void CCustomWhiteDlg::EnableFields()
{
    // The radio button's state is read and not m_byTemperature, which changes only after OK.
    const bool temperature = Radio(true) && Radio(true)->GetValue();
    if (wxTextCtrl* e = Edit(kFields[0]))
        e->Enable(temperature);
    for (int k = 1; k < 3; ++k)
        if (wxTextCtrl* e = Edit(kFields[k]))
            e->Enable(!temperature);
}

bool CCustomWhiteDlg::TransferDataToWindow()
{
    m_fields[0] = m_temperature;
    m_fields[1] = m_x;
    m_fields[2] = m_y;
    // The choice must be set before EnableFields, which reads it back from the button.
    if (wxRadioButton* r = Radio(m_byTemperature != 0))
        r->SetValue(true);
    EnableFields();
    return wxDialog::TransferDataToWindow();
}

bool CCustomWhiteDlg::Validate()
{
    for (const char* name : kFields)
        if (wxTextCtrl* e = Edit(name))
            if (wxValidator* v = e->GetValidator(); v && !v->Validate(this))
                return false;
    // Both numbers read; as a pair they must be a colour.
    if (!(Radio(true) && Radio(true)->GetValue())) {
        double x = 0, y = 0;
        wxTextCtrl* ex = Edit(kFields[1]);
        wxTextCtrl* ey = Edit(kFields[2]);
        // TransferFromWindow writes straight into m_fields, so the old values are kept and put
        // back once the typed pair has been read.
        const double keep[2] = {m_fields[1], m_fields[2]};
        if (ex && ey && ex->GetValidator()->TransferFromWindow() && ey->GetValidator()->TransferFromWindow()) {
            x = m_fields[1];
            y = m_fields[2];
            m_fields[1] = keep[0];
            m_fields[2] = keep[1];
            // Written as negated tests so that a value that is not a number is refused too.
            if (!(x > 0) || !(y > 0) || !(x + y < 1)) {
                // Points the user to the likelier culprit: 0.6 and 0.5 add up to 1.1 with x in
                // range, so y is marked; an x of 1.2 is marked itself.
                CNumberValidator::Refuse(this, x > 0 && x < 1 ? ey : ex, LoadStringResource(IDS_NOT_A_CHROMATICITY));
                return false;
            }
        }
    }
    return true;
}

bool CCustomWhiteDlg::TransferDataFromWindow()
{
    if (!wxDialog::TransferDataFromWindow())
        return false;
    m_byTemperature = Radio(true) && Radio(true)->GetValue() ? 1 : 0;
    m_temperature = unsigned(std::lround(m_fields[0]));
    m_x = m_fields[1];
    m_y = m_fields[2];
    return true;
}
