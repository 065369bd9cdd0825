#pragma once
// Quarel Solidscope's splash and About content: picture 166 with the
// version, the maker's web address and the legal notice.

#include "controls/Splash.h"

class CSolidscopeSplashHandler : public CSplashHandler
{
public:
    bool Init(unsigned displayTime, unsigned flags) override;
    void PrepareLayout(wxWindow* layout) override;
    // String 1864 filled with the version, plus 1865 for pre-release builds.
    static wxString FormatVersion(long major, long minor, long patch, bool prerelease, long build);

    unsigned m_displayParameter = 0;
    unsigned m_splashFlags = 0;
};
