#pragma once
// QuarelProfiler's splash and About content: picture 151 with the version,
// legal notice, web address and trademark notice.

#include "controls/Splash.h"

class CProofSplashHanler : public CSplashHandler
{
public:
    bool Init(unsigned displayTime, unsigned flags) override;
    void PrepareLayout(wxWindow* layout) override;
    // " 1.2.3", plus " b <build>" for pre-release builds.
    static wxString FormatVersion(long major, long minor, int patch, bool prerelease, long build);
};
