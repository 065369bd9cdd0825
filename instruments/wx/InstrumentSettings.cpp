#include "instruments/wx/InstrumentSettings.h"

#include "core/wx/Preferences.h"

#include <algorithm>

InstrumentConfig ReadInstrumentConfig()
{
    InstrumentConfig config;
    for (int port = 1; port <= 4; ++port)
        config.portPaths[static_cast<std::size_t>(port - 1)] =
            GetProfileString("Ports", wxString::Format("COM%d", port)).utf8_string();
    config.simulate = GetProfileInt("Simulation", "Instruments", 0) != 0;
    const int rate = GetProfileInt("Simulation", "InstrumentRate", 9600);
    config.halden.baud = rate > 0 ? static_cast<unsigned>(rate) : 9600u;
    config.halden.userDelay =
        std::chrono::milliseconds(std::clamp(GetProfileInt("Simulation", "InstrumentUserDelay", 800), 0, 60000));
    return config;
}
