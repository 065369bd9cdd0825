/*
 * The splash is described by data: Init sets the layout template, the picture and a list of text
 * items, and PrepareLayout gives the layout's controls the numeric ids those items refer to. The
 * viewer's edition decides between the version alone in black and three white texts. The version
 * text comes from string resources filled in by FormatVersion.
 */
#include "viewer/app/SolidscopeSplashHandler.h"

#include "core/wx/ResourceModule.h"
#include "viewer/model/ViewerEdition.h"

#ifndef QUAREL_PRERELEASE_BUILD
// The value serves both as switch and as build number: 0 leaves the pre-release suffix out, and 7
// would add it with 7 as its number.
#define QUAREL_PRERELEASE_BUILD 0
#endif

namespace {
enum : int { IDC_SPLASH_PICTURE = 1169, IDC_SPLASH_VERSION = 1171, IDC_SPLASH_WEB = 1106, IDC_SPLASH_LEGAL = 1107 };
}

wxString CSolidscopeSplashHandler::FormatVersion(long major, long minor, long patch, bool prerelease, long build)
{
    // The tables differ in their conversions ("%ld" or "%d"); the numbers are
    // small, so every one is given as an int.
    auto fill = [](unsigned id) {
        wxString format = LoadStringResource(id);
        format.Replace("%ld", "%d");
        return format;
    };
    wxString text = wxString::Format(fill(1864), int(major), int(minor), int(patch));
    if (prerelease)
        text += wxString::Format(fill(1865), int(build));
    return text;
}

bool CSolidscopeSplashHandler::Init(unsigned displayTime, unsigned flags)
{
    CSplashHandler::Init(displayTime, flags);
    m_displayParameter = displayTime;
    m_splashFlags = flags;
    m_strLayoutTemplate = "IDD_SPLASH";
    m_nScrollAreaId = IDC_SPLASH_PICTURE;
    m_nSplashPictureId = 166;
    const wxString version = FormatVersion(QUAREL_VERSION_MAJOR, QUAREL_VERSION_MINOR, QUAREL_VERSION_PATCH,
                                           QUAREL_PRERELEASE_BUILD != 0, QUAREL_PRERELEASE_BUILD);
    if (!ViewerEdition().splashShowsAddress) {
        // The earlier splash: the version alone, in black.
        m_items.push_back(std::make_unique<CSplashItem>(IDC_SPLASH_VERSION, version, *wxBLACK));
        // The count matches only if m_items was empty once the base Init had run, as items are
        // appended here.
        return m_items.size() == 1;
    }
    m_items.push_back(std::make_unique<CSplashItem>(IDC_SPLASH_VERSION, version, *wxWHITE));
    m_items.push_back(std::make_unique<CSplashItem>(IDC_SPLASH_WEB, LoadStringResource(1868), *wxWHITE));
    m_items.push_back(std::make_unique<CSplashItem>(IDC_SPLASH_LEGAL, LoadStringResource(1869), *wxWHITE));
    return m_items.size() == 3;
}

void CSolidscopeSplashHandler::PrepareLayout(wxWindow* layout)
{
    const std::pair<const char*, int> ids[] = {{"IDC_SPLASH_PICTURE", IDC_SPLASH_PICTURE},
                                               {"IDC_SPLASH_VERSION", IDC_SPLASH_VERSION},
                                               {"IDC_SPLASH_WEB", IDC_SPLASH_WEB},
                                               {"IDC_SPLASH_LEGAL", IDC_SPLASH_LEGAL}};
    // Controls in the loaded layout are found by name, while the splash items and the scroll area
    // use the fixed numbers. A name the layout lacks is skipped, which lets a layout leave out
    // controls.
    for (const auto& [name, id] : ids)
        if (wxWindow* w = wxWindow::FindWindowByName(name, layout))
            w->SetId(id);
}
