#include "display/EvalLabEdit.h"

#include "core/wx/Messages.h"

#include <cmath>

#include <wx/textctrl.h>
#include <wx/app.h>
#include <wx/numformatter.h>
#include <wx/xrc/xmlres.h>

namespace {

// A number field with a range, checked when OK is pressed. wx's numeric
// validators check while typing and let any text through OK, so the check is
// our own; the number is read and shown in the user's locale, and a refusal
// shows the range through the program's message box.
class CLabValidator : public wxValidator
{
public:
    CLabValidator(double* value, double min, double max) : m_value(value), m_min(min), m_max(max) {}
    CLabValidator(const CLabValidator&) = default;
    wxObject* Clone() const override { return new CLabValidator(*this); }

    bool TransferToWindow() override
    {
        if (auto* text = dynamic_cast<wxTextCtrl*>(GetWindow()))
            text->ChangeValue(wxNumberFormatter::ToString(*m_value, 2, wxNumberFormatter::Style_NoTrailingZeroes));
        return true;
    }

    bool TransferFromWindow() override
    {
        double v = 0;
        if (!Parse(&v))
            return false;
        *m_value = v;
        return true;
    }

    bool Validate(wxWindow* parent) override
    {
        wxWindow* window = GetWindow();
        if (!window || !window->IsEnabled())
            return true;
        double v = 0;
        if (Parse(&v) && v >= m_min && v <= m_max)
            return true;
        const wxString message = wxString::Format(_("Please enter a number between %s and %s."),
                                                  wxNumberFormatter::ToString(m_min, 0),
                                                  wxNumberFormatter::ToString(m_max, 0));
        ShowMessageBox(parent, message, wxTheApp ? wxTheApp->GetAppDisplayName() : wxString(), MB_OK | MB_ICONWARNING);
        window->SetFocus();
        if (auto* text = dynamic_cast<wxTextCtrl*>(window))
            text->SelectAll();
        return false;
    }

private:
    bool Parse(double* v) const
    {
        auto* text = dynamic_cast<wxTextCtrl*>(GetWindow());
        if (!text)
            return false;
        wxString s = text->GetValue();
        s.Trim(true).Trim(false);
        return wxNumberFormatter::FromString(s, v) && std::isfinite(*v);
    }

    double* m_value;
    double m_min, m_max;
};

double RoundTo2(double v) { return std::round(v * 100.0) / 100.0; }

} // namespace

CEvalLabEdit::CEvalLabEdit(wxWindow* parent)
{
    wxXmlResource::Get()->LoadDialog(this, parent, "IDD_EVAL_LAB_EDIT");
    if (auto* l = Field(2))
        l->SetValidator(CLabValidator(&m_shown[0], 0.0, 100.0));
    if (auto* a = Field(0))
        a->SetValidator(CLabValidator(&m_shown[1], -128.0, 127.0));
    if (auto* b = Field(1))
        b->SetValidator(CLabValidator(&m_shown[2], -128.0, 127.0));
}

wxWindow* CEvalLabEdit::Field(int k) const
{
    static const char* const kNames[3] = {"IDC_EVAL_A", "IDC_EVAL_B", "IDC_EVAL_L"};
    return FindWindow(XRCID(kNames[k]));
}

bool CEvalLabEdit::TransferDataToWindow()
{
    m_shown[0] = RoundTo2(m_labL);
    m_shown[1] = RoundTo2(m_labA);
    m_shown[2] = RoundTo2(m_labB);
    return wxDialog::TransferDataToWindow();
}

bool CEvalLabEdit::Validate()
{
    for (int k = 0; k < 3; ++k)
        if (wxWindow* w = Field(k))
            if (wxValidator* v = w->GetValidator(); v && !v->Validate(this))
                return false;
    return true;
}

bool CEvalLabEdit::TransferDataFromWindow()
{
    for (int k = 0; k < 3; ++k)
        if (wxWindow* w = Field(k))
            if (wxValidator* v = w->GetValidator(); v && !v->TransferFromWindow())
                return false;
    m_labA = m_shown[1];
    m_labB = m_shown[2];
    m_labL = m_shown[0];
    return true;
}
