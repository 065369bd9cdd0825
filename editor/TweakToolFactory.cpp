#include "editor/TweakToolFactory.h"

#include "editor/CurveWindows.h"
#include "editor/TweakFrame.h"
#include "editor/TweakToolWindow.h"

CTweakToolWindow* MakeTweakToolWindow(CTweakFrame* frame, int which, const wxString& title,
                                      const wxString& placementName, bool closeBox)
{
    switch (which) {
    case kWinCurves:
        return new CLutsEditFrame(frame, which, title, placementName, closeBox);

    case kWinColorInfo:
        break;

    case kWinBalance:
        break;

    case kWinTone:
        break;

    case kWinEditingTools:
        break;

    case kWinInLut:
        return new CInLutDlg(frame, which, placementName, closeBox);
    case kWinOutLut:
        return new COutLutDlg(frame, which, placementName, closeBox);
    case kWinBothInLut:
        return new CBothInLutDlg(frame, which, placementName, closeBox);
    case kWinBothOutLut:
        return new CBothOutLutDlg(frame, which, placementName, closeBox);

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
