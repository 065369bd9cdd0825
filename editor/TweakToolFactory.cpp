/*
 * Chooses the C++ class of a tool window from its kind: colour information, fine tune and white
 * point have classes of their own, while every other value, listed or not, leaves the switch and
 * gets the plain base window made at the end.
 */
#include "editor/TweakToolFactory.h"

#include "editor/ColorInfoDlg.h"
#include "editor/FineTuneDlg.h"
#include "editor/ProfileWhitePointDlg.h"
#include "editor/TweakFrame.h"
#include "editor/TweakToolWindow.h"

CTweakToolWindow* MakeTweakToolWindow(CTweakFrame* frame, int which, const wxString& title,
                                      const wxString& placementName, bool closeBox)
{
    switch (which) {
    case kWinCurves:
        break;

    case kWinColorInfo:
        return new CColorInfoDlg(frame, which, title, placementName, closeBox);

    case kWinBalance:
        break;

    case kWinTone:
        break;

    case kWinEditingTools:
        break;

    case kWinInLut:
    case kWinOutLut:
    case kWinBothInLut:
    case kWinBothOutLut:
        break;

    // This constructor takes no kind, unlike the other two.
    case kWinFineTune:
        return new CFineTuneDlg(frame, title, placementName, closeBox);

    case kWinSelective:
        break;

    case kWinWhitePoint:
        return new CWhitePointToolWindow(frame, which, title, placementName, closeBox);

    default:
        break;
    }
    return new CTweakToolWindow(frame, which, title, placementName, closeBox);
}
