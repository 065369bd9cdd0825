/*
 * Passes one Lab colour through three validated edit fields and back. The caller's values are
 * rounded into m_shown, which the validators edit, and return to the public members only when all
 * the fields have been read.
 */
#include "display/EvalLabEdit.h"

#include "display/NumberValidator.h"

#include <cmath>

#include <wx/textctrl.h>
#include <wx/xrc/xmlres.h>

namespace {

double RoundTo2(double v) { return std::round(v * 100.0) / 100.0; }

} // namespace

CEvalLabEdit::CEvalLabEdit(wxWindow* parent)
{
    wxXmlResource::Get()->LoadDialog(this, parent, "IDD_EVAL_LAB_EDIT");
    const CNumberValidator::Rule lightness{true, 0.0, 100.0, false, 2}, chroma{true, -128.0, 127.0, false, 2};
    if (auto* l = Field(2))
        l->SetValidator(CNumberValidator(&m_shown[0], lightness));
    if (auto* a = Field(0))
        a->SetValidator(CNumberValidator(&m_shown[1], chroma));
    if (auto* b = Field(1))
        b->SetValidator(CNumberValidator(&m_shown[2], chroma));
}

wxWindow* CEvalLabEdit::Field(int k) const
{
    // This order differs from that of m_shown: Field(2) is L and belongs to m_shown[0], Field(0)
    // is a and belongs to m_shown[1].
    static const char* const kNames[3] = {"IDC_EVAL_A", "IDC_EVAL_B", "IDC_EVAL_L"};
    return FindWindow(XRCID(kNames[k]));
}

bool CEvalLabEdit::TransferDataToWindow()
{
    // An L of 53.239 becomes 53.24, and OK without any typing returns that rounded value to the
    // caller.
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
    // A field that cannot be read ends the method before any of the caller's three values is
    // changed.
    for (int k = 0; k < 3; ++k)
        if (wxWindow* w = Field(k))
            if (wxValidator* v = w->GetValidator(); v && !v->TransferFromWindow())
                return false;
    m_labA = m_shown[1];
    m_labB = m_shown[2];
    m_labL = m_shown[0];
    return true;
}
