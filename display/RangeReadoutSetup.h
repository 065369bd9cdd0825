#pragma once
// The display pages' standard read-out: scale picture (ends kept), marker
// pictures and an ideal band over a share of the control's width.

class CRangeReadoutCtrl;

// Background picture 173 when backgroundId is 0; band 45 % to 55 % when
// lowPercent is -1; no band when bandId is 0. False when a picture could not
// be set (the control then draws what it has, or nothing).
bool SetupRangeReadout(CRangeReadoutCtrl* readout, int bandId, int lowPercent, int highPercent, int backgroundId);
