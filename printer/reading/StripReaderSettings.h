#pragma once
// The strip reader's settings, section "StripReader": "UsbVendorId",
// "UsbProductId", "UsbDescription" (the product text its USB firmware
// reports), "SysfsRoot" (where the presence test looks) and
// "TransferTimeout" (seconds a requested stored strip may take, default 10).

#include "patchread/strip/StripReaderLink.h"

StripReaderSettings ReadStripReaderSettings();
