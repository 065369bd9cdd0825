/*
 * Dresses a read-out control with its scale, its markers and an optional band. Band ends given as
 * percentages of the control's width become bitmap columns through the control's own mapping, and
 * the band is pasted last, over the scale.
 */
#include "display/RangeReadoutSetup.h"

#include "controls/RangeReadoutCtrl.h"
#include "controls/TrendGraphAxis.h"

#include <algorithm>

namespace {

// The scale pictures' fixed ends: the part between these columns stretches.
constexpr int kScaleLeft = 10;
constexpr int kScaleRight = 182;
constexpr int kDefaultScale = 173;
constexpr int kMarker = 172;
constexpr int kDisabledMarker = 616;
constexpr std::uint32_t kWhite = 0xFFFFFF;

} // namespace

bool SetupRangeReadout(CRangeReadoutCtrl* readout, int bandId, int lowPercent, int highPercent, int backgroundId)
{
    if (!readout)
        return false;
    // Only the low end is tested, so -1 there replaces the high end too.
    if (lowPercent == -1)
    {
        lowPercent = 45;
        highPercent = 55;
    }
    bool ok = readout->SetBackgroundBitmap(backgroundId ? backgroundId : kDefaultScale, kScaleLeft, kScaleRight);
    // The call stands left of && so that it runs even when the background failed.
    ok = readout->SetMarkerBitmaps(kMarker, kWhite, kDisabledMarker) && ok;

    const int width = readout->GetSize().x;
    // On a control 200 wide, 45 and 55 percent give client columns 90 and 110.
    const wxPoint leftClient(static_cast<int>(RoundHalfAway(lowPercent * static_cast<double>(width) / 100.0)), 0);
    const wxPoint rightClient(static_cast<int>(RoundHalfAway(highPercent * static_cast<double>(width) / 100.0)), 0);
    // Clamping keeps the band off the scale's fixed ends.
    const int left = std::clamp(readout->ClientToBitmapPoint(&leftClient).x, kScaleLeft, kScaleRight);
    const int right = std::clamp(readout->ClientToBitmapPoint(&rightClient).x, kScaleLeft, kScaleRight);
    // A band of no width has nothing to paste.
    if (bandId != 0 && left != right)
        ok = readout->OverlayBitmapRect(bandId, wxRect(wxPoint(std::min(left, right), 2),
                                                       wxPoint(std::max(left, right) - 1, 14))) &&
             ok;
    return ok;
}
