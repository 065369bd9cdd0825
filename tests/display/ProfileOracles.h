#pragma once
// What a saved or installed display profile shows to outside tools: its
// bytes, the root window's _ICC_PROFILE as xprop reads it, and its 'vcgt'
// curves as lcms2 evaluates them at the 256 ramp steps.

#include "tests/support/ExternalTools.h"

#include <lcms2.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace disptest {

using Ramp = std::array<std::uint16_t, 768>;

inline std::vector<std::uint8_t> FileBytes(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The bytes xprop shows for the root window's _ICC_PROFILE (empty when none).
inline std::vector<std::uint8_t> RootIccProfile()
{
    std::string out;
    if (quarel::test::RunTool({"xprop", "-len", "100000000", "-root", "_ICC_PROFILE"}, &out) != 0)
        return {};
    const std::size_t eq = out.find('=');
    if (eq == std::string::npos)
        return {};
    std::vector<std::uint8_t> bytes;
    std::stringstream list(out.substr(eq + 1));
    std::string item;
    while (std::getline(list, item, ','))
        bytes.push_back(std::uint8_t(std::stoi(item)));
    return bytes;
}

// The 'vcgt' curves of a profile sampled at the 256 ramp steps.
inline bool VcgtRamp(const std::filesystem::path& path, Ramp& out)
{
    cmsHPROFILE h = cmsOpenProfileFromFile(path.string().c_str(), "r");
    if (!h)
        return false;
    auto* curves = static_cast<cmsToneCurve**>(cmsReadTag(h, cmsSigVcgtTag));
    const bool ok = curves && curves[0] && curves[1] && curves[2];
    for (int c = 0; ok && c < 3; ++c)
        for (int i = 0; i < 256; ++i)
            out[std::size_t(256 * c + i)] = cmsEvalToneCurve16(curves[c], std::uint16_t(i * 257));
    cmsCloseProfile(h);
    return ok;
}

} // namespace disptest
