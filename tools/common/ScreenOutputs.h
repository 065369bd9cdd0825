#pragma once
// The outputs of the X screen that show a part of it, with the monitor's
// name from its EDID when it has one.

#include <string>
#include <vector>

struct ScreenOutput
{
    std::string name;        // "HDMI-1"
    std::string monitorName; // from the EDID, empty without one
    int x = 0, y = 0, width = 0, height = 0;
};

// False when there is no X display or no RandR.
bool ListScreenOutputs(std::vector<ScreenOutput>& outputs);
// The monitor name descriptor (0xFC) of a 128-byte EDID block; empty when
// there is none.
std::string EdidMonitorName(const unsigned char* edid, std::size_t size);
