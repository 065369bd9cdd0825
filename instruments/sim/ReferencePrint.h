#pragma once
// How the simulated printer turns device values into colour: through a
// reference ICC profile by the colour engine (default the engine's generic
// CMYK profile, sRGB for RGB), relative colorimetric, to Lab D50. Chart
// sheets and the virtual printer's pages share it.

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class CReferencePrint
{
public:
    // colourSpace 'CMYK' or 'RGB '; an empty path takes the default profile.
    // Null with the reason in why.
    static std::unique_ptr<CReferencePrint> Create(std::uint32_t colourSpace, const std::string& profilePath,
                                                   std::string* why);
    ~CReferencePrint();

    // Device values (CMYK in percent, RGB 0..255) to Lab.
    bool ToLab(const std::vector<std::array<double, 4>>& device, std::vector<std::array<double, 3>>& lab) const;
    // The paper: no ink, or RGB white.
    std::array<double, 3> PaperLab() const { return m_paper; }
    const std::string& ProfilePath() const { return m_profilePath; }
    std::uint32_t ColourSpace() const { return m_colourSpace; }

private:
    struct Engine;
    CReferencePrint() = default;
    std::unique_ptr<Engine> m_engine;
    std::uint32_t m_colourSpace = 0;
    std::array<double, 3> m_paper {100, 0, 0};
    std::string m_profilePath;
};

// Lab (D50) and XYZ, for averaging light under an aperture.
void SheetLabToXyz(const double lab[3], double xyz[3]);
void SheetXyzToLab(const double xyz[3], double lab[3]);
