#pragma once
// A number field checked when OK is pressed: wx's numeric validators check
// while typing and let any text through OK, so the check is our own. The
// number is read and shown in the user's locale; a refusal names what is
// wanted (a number, an integer, the range) in the program's message box and
// puts the caret back in the field. Disabled fields are not checked.

#include <wx/validate.h>

class CNumberValidator : public wxValidator
{
public:
    struct Rule
    {
        bool ranged = false;
        double min = 0, max = 0;
        bool integer = false;
        int decimals = 2; // shown, trailing zeroes dropped
    };
    CNumberValidator(double* value, const Rule& rule) : m_value(value), m_rule(rule) {}
    CNumberValidator(const CNumberValidator&) = default;
    wxObject* Clone() const override { return new CNumberValidator(*this); }

    bool TransferToWindow() override;
    bool TransferFromWindow() override;
    bool Validate(wxWindow* parent) override;

    // Shows a refusal as Validate does, for checks of several fields.
    static void Refuse(wxWindow* parent, wxWindow* field, const wxString& message);

private:
    bool Parse(double* v) const;

    double* m_value;
    Rule m_rule;
};
