/*
 * Hands the settings builder a lookup that returns each key's text as UTF-8.
 */
#include "printer/reading/StripReaderSettings.h"

#include "core/wx/Preferences.h"

StripReaderSettings ReadStripReaderSettings()
{
    return StripReaderSettingsFrom(
        [](const char* key) { return GetProfileString("StripReader", key).utf8_string(); });
}
