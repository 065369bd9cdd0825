#include "editor/TweakToolFactory.h"

#include "editor/ColorInfoDlg.h"
#include "editor/ProfileWhitePointDlg.h"
#include "editor/CurveWindows.h"
#include "editor/BalanceTonePalettes.h"
#include "editor/FineTuneDlg.h"
#include "editor/TweakFrame.h"
#include "editor/TweakToolWindow.h"
#include "editor/SelectiveEditDlg.h"

CTweakToolWindow* MakeTweakToolWindow(CTweakFrame* frame, int which, const wxString& title,
                                      const wxString& placementName, bool closeBox)
{
    switch (which) {
    case kWinCurves:
        return new CLutsEditFrame(frame, which, title, placementName, closeBox);

    case kWinColorInfo:
        return new CColorInfoDlg(frame, which, title, placementName, closeBox);

    case kWinBalance:
        return new CColorAdjustFrame(frame, which, title, placementName, closeBox);

    case kWinTone:
        return new CToneFrame(frame, which, title, placementName, closeBox);

    case kWinEditingTools:
        return new CComboToolDlgFrm(frame, which, title, placementName, closeBox);

    case kWinInLut:
        return new CInLutDlg(frame, which, placementName, closeBox);
    case kWinOutLut:
        return new COutLutDlg(frame, which, placementName, closeBox);
    case kWinBothInLut:
        return new CBothInLutDlg(frame, which, placementName, closeBox);
    case kWinBothOutLut:
        return new CBothOutLutDlg(frame, which, placementName, closeBox);

    case kWinFineTune:
        return new CFineTuneDlg(frame, title, placementName, closeBox);

    case kWinSelective:
        return new CSelectiveEditDlg(frame, title, placementName, closeBox);

    case kWinWhitePoint:
        return new CWhitePointToolWindow(frame, which, title, placementName, closeBox);

    default:
        break;
    }
    return new CTweakToolWindow(frame, which, title, placementName, closeBox);
}
