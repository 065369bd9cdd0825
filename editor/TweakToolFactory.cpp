#include "editor/TweakToolFactory.h"

#include "editor/BalanceTonePalettes.h"
#include "editor/TweakFrame.h"
#include "editor/TweakToolWindow.h"

CTweakToolWindow* MakeTweakToolWindow(CTweakFrame* frame, int which, const wxString& title,
                                      const wxString& placementName, bool closeBox)
{
    switch (which) {
    case kWinCurves:
        break;

    case kWinColorInfo:
        break;

    case kWinBalance:
        return new CColorAdjustFrame(frame, which, title, placementName, closeBox);

    case kWinTone:
        return new CToneFrame(frame, which, title, placementName, closeBox);

    case kWinEditingTools:
        return new CComboToolDlgFrm(frame, which, title, placementName, closeBox);

    case kWinInLut:
    case kWinOutLut:
    case kWinBothInLut:
    case kWinBothOutLut:
        break;

    case kWinFineTune:
        break;

    case kWinSelective:
        break;

    case kWinWhitePoint:
        break;

    default:
        break;
    }
    return new CTweakToolWindow(frame, which, title, placementName, closeBox);
}
