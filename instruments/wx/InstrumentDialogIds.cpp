/*
 * Connects the numeric ids used in the dialog code with the controls of windows loaded from XRC,
 * which are known by name. InstrumentXrcName turns an id into its name, and FindInstrumentItem
 * uses that name to look up the control in a given dialog. An id without a name simply finds
 * nothing, so callers must be ready for null.
 */
#include "instruments/wx/InstrumentDialogIds.h"

#include <wx/window.h>
#include <wx/xrc/xmlres.h>

// Templates and controls share this one switch, so their numbers must differ from each other or it
// will not compile. A new id needs a case or a range here before FindInstrumentItem can find it.
wxString InstrumentXrcName(int id)
{
    switch (id) {
    case IDD_CALIBRATE_KETRO: return "IDD_CALIBRATE_KETRO";
    case IDD_ALIGN_POSITION1: return "IDD_ALIGN_POSITION1";
    case IDD_ALIGN_POSITION2: return "IDD_ALIGN_POSITION2";
    case IDD_ALIGN_POSITION3: return "IDD_ALIGN_POSITION3";
    case IDD_CALIBRATE_IRISET_STRIPS: return "IDD_CALIBRATE_IRISET_STRIPS";
    case IDD_MARVOTAB_T_OPTIONS: return "IDD_MARVOTAB_T_OPTIONS";
    case IDD_CALIBRATE_STRELL: return "IDD_CALIBRATE_STRELL";
    case IDD_CALIBRATE_STRELL_T: return "IDD_CALIBRATE_STRELL_T";
    case IDD_CALIBRATE_MARVOLIN: return "IDD_CALIBRATE_MARVOLIN";
    case IDD_CALIBRATE_LUMATRIM: return "IDD_CALIBRATE_LUMATRIM";
    case IDD_CALIBRATE_IRISET_PATCHES: return "IDD_CALIBRATE_IRISET_PATCHES";
    case IDD_CALIBRATE_PIMBAR: return "IDD_CALIBRATE_PIMBAR";
    case IDD_CALIBRATE_IRISET_DISPLAY: return "IDD_CALIBRATE_IRISET_DISPLAY";
    case IDD_CALIBRATE_NIVOX: return "IDD_CALIBRATE_NIVOX";
    case IDD_CALIBRATE_NIVOX_VORQ: return "IDD_CALIBRATE_NIVOX_VORQ";
    case IDC_ANCHOR_PICTURE: return "IDC_ANCHOR_PICTURE";
    case IDC_PICTURE: return "IDC_PICTURE";
    case IDC_TABLE_KEY: return "IDC_TABLE_KEY";
    case IDC_INSTRUCTION: return "IDC_INSTRUCTION";
    case IDC_CALFREQ_EDIT: return "IDC_CALFREQ_EDIT";
    case IDC_SLEEP_EDIT: return "IDC_SLEEP_EDIT";
    case IDC_CALFREQ_LABEL: return "IDC_CALFREQ_LABEL";
    case IDC_SLEEP_LABEL: return "IDC_SLEEP_LABEL";
    case IDD_THRUM_INFO: return "IDD_THRUM_INFO";
    case IDD_THRUM_CALIBRATE: return "IDD_THRUM_CALIBRATE";
    case IDC_THRUM_CALIBRATE: return "IDC_THRUM_CALIBRATE";
    case IDC_THRUM_TRANSFER: return "IDC_THRUM_TRANSFER";
    case IDC_THRUM_PART: return "IDC_THRUM_PART";
    case IDC_THRUM_STATUS1: return "IDC_THRUM_STATUS1";
    case IDC_THRUM_STATUS2: return "IDC_THRUM_STATUS2";
    case IDC_THRUM_BATTERY: return "IDC_THRUM_BATTERY";
    case IDC_THRUM_STRIPS: return "IDC_THRUM_STRIPS";
    case IDC_THRUM_CLEAR: return "IDC_THRUM_CLEAR";
    case IDC_THRUM_TARGET: return "IDC_THRUM_TARGET";
    case IDC_THRUM_CAL_STATE: return "IDC_THRUM_CAL_STATE";
    case IDC_THRUM_CAL_ADVICE: return "IDC_THRUM_CAL_ADVICE";
    case IDC_THRUM_MISSING: return "IDC_THRUM_MISSING";
    case IDC_THRUM_UPDATE: return "IDC_THRUM_UPDATE";
    case IDC_THRUM_BATTERY_BITMAP: return "IDC_THRUM_BATTERY_BITMAP";
    case IDC_THRUM_DETAILS: return "IDC_THRUM_DETAILS";
    default: break;
    }
    // The four identity values are numbered from 1 in their names: 1893 becomes
    // IDC_THRUM_IDENTITY2.
    if (id >= IDC_THRUM_SERIAL && id < IDC_THRUM_SERIAL + 4)
        return wxString::Format("IDC_THRUM_IDENTITY%d", id - IDC_THRUM_SERIAL + 1);
    // The labels follow the same order as the values, so 1910 names the label that belongs to
    // 1893.
    if (id >= IDC_THRUM_SERIAL_LABEL && id < IDC_THRUM_SERIAL_LABEL + 4)
        return wxString::Format("IDC_THRUM_IDENTITY_LABEL%d", id - IDC_THRUM_SERIAL_LABEL + 1);
    // Twelve ids share four names, since each stage has its own template with the same four
    // controls. 1517 is 7 past the first, and 7 % 4 + 1 makes it IDC_ALIGN_TEXT4, just as 1513 and
    // 1521 do.
    if (id >= IDC_ALIGN_TEXT_FIRST && id < IDC_ALIGN_TEXT_FIRST + 12)
        return wxString::Format("IDC_ALIGN_TEXT%d", (id - IDC_ALIGN_TEXT_FIRST) % 4 + 1);
    return {};
}

wxWindow* FindInstrumentItem(wxWindow* dialog, int id)
{
    if (!dialog)
        return nullptr;
    // The standard buttons keep their wx ids and have no name in the table, so they are looked up
    // directly.
    if (id == wxID_OK || id == wxID_CANCEL)
        return dialog->FindWindow(id);
    const wxString name = InstrumentXrcName(id);
    // A name that the dialog does not contain also ends in null.
    return name.empty() ? nullptr : dialog->FindWindow(wxXmlResource::GetXRCID(name, wxID_NONE));
}
