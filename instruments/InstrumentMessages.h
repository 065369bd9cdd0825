#pragma once
// What the reading page says when a driver fails: the message of an id's
// failed Open (Retry / Cancel, or OK where no retry is offered) and of a
// failed calibration the user may retry. The driver's own code and text
// (GetErrorCode, GetErrorText) go with it, so the user sees which device
// and why.

// 0 for ids whose page shows no message of that kind.
unsigned OpenFailureMessageId(int instrumentId);
unsigned CalibrationRetryMessageId(int instrumentId);
