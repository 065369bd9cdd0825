/*
 * Moves a number between a text field and the caller's double, and checks it when the dialog
 * validates. Parse is the one reader of the field: Validate uses it to decide and to choose a
 * message, TransferFromWindow uses it again to store the value. The validator and its clones hold
 * only a pointer to the double, which must outlive them.
 */
#include "display/NumberValidator.h"

#include "core/wx/Messages.h"

#include <cmath>

#include <wx/app.h>
#include <wx/numformatter.h>
#include <wx/textctrl.h>

bool CNumberValidator::TransferToWindow()
{
    // ChangeValue, unlike SetValue, sends no text event, so filling the field does not look like
    // typing.
    if (auto* text = dynamic_cast<wxTextCtrl*>(GetWindow()))
        text->ChangeValue(wxNumberFormatter::ToString(*m_value, m_rule.integer ? 0 : m_rule.decimals,
                                                      wxNumberFormatter::Style_NoTrailingZeroes));
    return true;
}

bool CNumberValidator::TransferFromWindow()
{
    double v = 0;
    // On a failed parse the caller's value stays as it was.
    if (!Parse(&v))
        return false;
    *m_value = v;
    return true;
}

bool CNumberValidator::Parse(double* v) const
{
    auto* text = dynamic_cast<wxTextCtrl*>(GetWindow());
    if (!text)
        return false;
    wxString s = text->GetValue();
    s.Trim(true).Trim(false);
    // An integer rule parses as a long, so "3.5" is refused rather than rounded.
    if (m_rule.integer) {
        long n = 0;
        if (!wxNumberFormatter::FromString(s, &n))
            return false;
        *v = double(n);
        return true;
    }
    // The finite check keeps infinity and NaN out.
    return wxNumberFormatter::FromString(s, v) && std::isfinite(*v);
}

void CNumberValidator::Refuse(wxWindow* parent, wxWindow* field, const wxString& message)
{
    ShowMessageBox(parent, message, wxTheApp ? wxTheApp->GetAppDisplayName() : wxString(), MB_OK | MB_ICONWARNING);
    if (field) {
        field->SetFocus();
        if (auto* text = dynamic_cast<wxTextCtrl*>(field))
            text->SelectAll();
    }
}

bool CNumberValidator::Validate(wxWindow* parent)
{
    wxWindow* window = GetWindow();
    if (!window || !window->IsEnabled())
        return true;
    double v = 0;
    const bool parsed = Parse(&v);
    // Both limits are allowed values: with 0 to 100, 100 passes and 100.5 is refused.
    if (parsed && (!m_rule.ranged || (v >= m_rule.min && v <= m_rule.max)))
        return true;
    wxString message;
    if (m_rule.ranged)
        message = wxString::Format(m_rule.integer ? _("Please enter an integer between %s and %s.")
                                                  : _("Please enter a number between %s and %s."),
                                   wxNumberFormatter::ToString(m_rule.min, 0, wxNumberFormatter::Style_None),
                                   wxNumberFormatter::ToString(m_rule.max, 0, wxNumberFormatter::Style_None));
    else
        message = m_rule.integer ? _("Please enter an integer.") : _("Please enter a number.");
    Refuse(parent, window, message);
    return false;
}
