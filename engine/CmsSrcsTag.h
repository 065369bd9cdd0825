#pragma once
// The engine's private 'SRCS' tag of a device link: the build settings and
// the source and destination profiles the link joins, whole. Transform
// chains use the two profiles where a link meets connection-space data, and
// the link's gamut is the destination's.
//
// Layout: the frame of 'DEVS' (engine/CmsDevsTag.h) with records 'SETS'
// settings, 'SRCP' source profile bytes, 'DSTP' destination profile bytes.

#include "engine/CmsPrinterSettings.h"

#include <string>
#include <vector>

namespace cms {

struct LinkSources
{
    PrinterSettings settings;
    std::vector<std::uint8_t> source;
    std::vector<std::uint8_t> destination;
};

std::vector<std::uint8_t> WriteSrcs(const LinkSources& sources);
bool ReadSrcs(const std::uint8_t* bytes, std::size_t size, LinkSources* out, std::string* why);

} // namespace cms
