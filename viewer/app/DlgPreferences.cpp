/*
 * Shows the model detail and rotation method held by the application object and writes the chosen
 * entries back when the dialog is accepted. The settings are stored as plain list positions, so
 * the order of the entries is part of their meaning.
 */
#include "viewer/app/DlgPreferences.h"

#include "core/wx/ResourceModule.h"
#include "viewer/app/TessmarApp.h"
#include "viewer/app/ViewerIds.h"

#include <wx/choice.h>
#include <wx/xrc/xmlres.h>

#include <initializer_list>

CDlgPreferences::CDlgPreferences(wxWindow* parent)
{
    wxXmlResource::Get()->LoadDialog(this, parent, "IDD_PREFERENCES");
    SetTitle(LoadStringResource(IDS_PREFS_CAPTION));
    SetDialogItemText(this, "IDC_DETAIL_LABEL", IDS_PREFS_CAPTION + 1);
    SetDialogItemText(this, "IDC_ROTATION_LABEL", IDS_PREFS_CAPTION + 2);
    auto* detail = XRCCTRL(*this, "IDC_MODEL_DETAIL", wxChoice);
    auto* rotation = XRCCTRL(*this, "IDC_ROTATION", wxChoice);
    // The position in this sequence becomes the value of m_modelDetail: the text with id +3 is 0,
    // +4 is 1 and +5 is 2.
    for (unsigned id : {IDS_PREFS_CAPTION + 3, IDS_PREFS_CAPTION + 4, IDS_PREFS_CAPTION + 5})
        detail->Append(LoadStringResource(id));
    for (unsigned id : {IDS_PREFS_CAPTION + 6, IDS_PREFS_CAPTION + 7})
        rotation->Append(LoadStringResource(id));
    if (CTessmarApp* app = GetTessmarApp()) {
        detail->SetSelection(app->m_modelDetail);
        rotation->SetSelection(app->m_rotationMethod);
    }
}

bool CDlgPreferences::TransferDataFromWindow()
{
    if (CTessmarApp* app = GetTessmarApp()) {
        app->m_modelDetail = XRCCTRL(*this, "IDC_MODEL_DETAIL", wxChoice)->GetSelection();
        app->m_rotationMethod = XRCCTRL(*this, "IDC_ROTATION", wxChoice)->GetSelection();
    }
    return true;
}

