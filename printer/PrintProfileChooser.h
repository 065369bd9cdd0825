#pragma once
// The open dialog of the printer pages that pick an existing profile: the
// ICC folder, ICM and all-files types, and a list that shows only the
// profiles the caller can use.

#include "engine/CmsTypes.h"

#include <string>

class wxWindow;

enum class PrinterProfileFilter
{
    CmykOutput,     // output profiles of CMYK printers
    QuarelPrinter,  // output profiles that carry our build settings
};

struct ChosenProfile
{
    std::string path;
    IccProfileHeader header{};
    bool hasSettings = false; // the profile carries our build settings
};

// False when the user cancels, and when the chosen file does not open as a
// profile (after message 2264 naming it).
bool ChoosePrinterProfile(wxWindow* owner, unsigned titleId, PrinterProfileFilter filter, ChosenProfile& out);
