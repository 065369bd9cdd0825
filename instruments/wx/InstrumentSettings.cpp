/*
 * Reads the instrument and virtual printer settings from the preferences into plain structs,
 * putting usable values in place of bad ones for the rate, the delay and the noise.
 */
#include "instruments/wx/InstrumentSettings.h"

#include "core/wx/Preferences.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

InstrumentConfig ReadInstrumentConfig()
{
    InstrumentConfig config;
    // The keys count from 1 and the array from 0, so COM1 goes to portPaths[0].
    for (int port = 1; port <= 4; ++port)
        config.portPaths[static_cast<std::size_t>(port - 1)] =
            GetProfileString("Ports", wxString::Format("COM%d", port)).utf8_string();
    config.simulate = GetProfileInt("Simulation", "Instruments", 0) != 0;
    const int rate = GetProfileInt("Simulation", "InstrumentRate", 9600);
    // Checked before the cast, since a negative rate would become a huge unsigned one.
    config.halden.baud = rate > 0 ? static_cast<unsigned>(rate) : 9600u;
    config.halden.userDelay =
        std::chrono::milliseconds(std::clamp(GetProfileInt("Simulation", "InstrumentUserDelay", 800), 0, 60000));
    return config;
}

VirtualPrinterOptions ReadVirtualPrinterOptions()
{
    VirtualPrinterOptions options;
    std::string folder = GetProfileString("Simulation", "PrinterJobFolder").utf8_string();
    if (folder.empty()) {
        const char* cache = std::getenv("XDG_CACHE_HOME");
        const char* home = std::getenv("HOME");
        // A variable that is set but empty counts as unset. With no XDG_CACHE_HOME and HOME as
        // /root, the folder is /root/.cache/Norvel/VirtualPrinter.
        const std::string base = cache && *cache ? cache : std::string(home ? home : "/tmp") + "/.cache";
        folder = base + "/Norvel/VirtualPrinter";
    }
    options.jobFolder = folder;
    double noise = 0.3;
    // ToCDouble expects a decimal point in any locale. NaN needs its own test because it passes
    // both range comparisons.
    if (!GetProfileString("Simulation", "PrinterNoise").ToCDouble(&noise) || !std::isfinite(noise) || noise < 0 ||
        noise > 10)
        noise = 0.3;
    options.noise = noise;
    options.seed = static_cast<unsigned>(GetProfileInt("Simulation", "PrinterSeed", 1));
    options.cmykProfile = GetProfileString("Simulation", "PrinterCmykProfile").utf8_string();
    options.rgbProfile = GetProfileString("Simulation", "PrinterRgbProfile").utf8_string();
    return options;
}
