/*
 * Fills the splash with its layout, picture and text lines, taking the words from string
 * resources. Init runs the base set-up first and then adds version, legal, web and trademark
 * items, which the handler owns.
 */
#include "app/ProofSplashHanler.h"
#include "app/AppMessageIds.h"
#include "wizard/ControlIds.h"

#include "core/wx/ResourceModule.h"

#ifndef QUAREL_VERSION_MAJOR
// Used when the build defines no version. A prerelease number of 0 means a release, so the build
// text is left out.
#define QUAREL_VERSION_MAJOR 0
#define QUAREL_VERSION_MINOR 1
#define QUAREL_VERSION_PATCH 0
#endif
#ifndef QUAREL_PRERELEASE_BUILD
#define QUAREL_PRERELEASE_BUILD 0
#endif

// The argument types must match the format strings in the resources: long, long, int, and a long
// for the build.
wxString CProofSplashHanler::FormatVersion(long major, long minor, int patch, bool prerelease, long build)
{
    wxString text = wxString::Format(LoadStringResource(IDS_SPLASH_VERSION), major, minor, patch);
    if (prerelease)
        text += wxString::Format(LoadStringResource(IDS_SPLASH_BUILD), build);
    return text;
}

bool CProofSplashHanler::Init(unsigned displayTime, unsigned flags)
{
    CSplashHandler::Init(displayTime, flags);
    m_strLayoutTemplate = XrcNameOf(IDD_SPLASH_LAYOUT);
    m_nScrollAreaId = IDC_SPLASH_SCROLL;
    m_nSplashPictureId = 151;
    m_nCreditsPictureId = 0;
    m_items.push_back(std::make_unique<CSplashItem>(
        IDC_SPLASH_VERSION, FormatVersion(QUAREL_VERSION_MAJOR, QUAREL_VERSION_MINOR, QUAREL_VERSION_PATCH,
                                          QUAREL_PRERELEASE_BUILD != 0, QUAREL_PRERELEASE_BUILD)));
    m_items.push_back(std::make_unique<CSplashItem>(IDC_SPLASH_LEGAL, LoadStringResource(IDS_SPLASH_LEGAL)));
    auto web = std::make_unique<CSplashItem>(IDC_SPLASH_WEB, LoadStringResource(IDS_SPLASH_WEB));
    web->m_bBold = true;
    m_items.push_back(std::move(web));
    m_items.push_back(std::make_unique<CSplashItem>(IDC_SPLASH_TRADEMARK, LoadStringResource(IDS_SPLASH_TRADEMARK)));
    return true;
}

void CProofSplashHanler::PrepareLayout(wxWindow* layout) { ApplyControlIds(layout); }
