#pragma once
// FOGRA39L's measured Lab (icc-profiles-free), in file order, and the
// printer document set up as the pages leave it for a new CMYK profile from
// them: the IT8.7/4 patch list from the engine's set and the readings.

#include "engine/CmsPrinterTypes.h"
#include "printer/model/PrintDocCore.h"
#include "tests/support/TestPaths.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace printdoctest {

// One reading: device values in percent and the measured Lab.
struct Fogra39Row
{
    std::array<double, 4> cmyk;
    std::array<double, 3> lab;
};

inline std::vector<Fogra39Row> Fogra39Rows()
{
    std::vector<Fogra39Row> rows;
    std::ifstream in(quarel::test::IccProfilesFreeDir() / "FOGRA39L.ti3");
    std::string line;
    bool data = false;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line == "BEGIN_DATA" || line == "END_DATA") {
            data = line == "BEGIN_DATA";
            continue;
        }
        if (!data || line.empty())
            continue;
        std::istringstream ss(line);
        double v[11];
        for (double& x : v)
            ss >> x;
        rows.push_back({{v[1], v[2], v[3], v[4]}, {v[8], v[9], v[10]}});
    }
    return rows;
}

inline std::vector<std::array<double, 3>> Fogra39Lab()
{
    std::vector<std::array<double, 3>> lab;
    for (const Fogra39Row& row : Fogra39Rows())
        lab.push_back(row.lab);
    return lab;
}

// Heavy black to 90 %, 300 % ink, 17 grid, 16 bit, relative colorimetric,
// contrast +10.
inline void PrepareFogra(CProofPrintDocCore& doc)
{
    const auto lab = Fogra39Lab();
    ASSERT_EQ(lab.size(), 1617u) << "icc-profiles-free is not installed";
    doc.m_nProfileAction = kActionNewProfile;
    doc.m_nPrinterType = PT_CMYKPrinter;
    doc.m_nPatchSetLevel = CmsPatchLevel::It874;
    doc.m_bAutoBlack = 0;
    doc.m_nBlackGenSelection = CmsBlackGeneration::Heavy;
    doc.m_nMaxBlackInk = 90;
    doc.m_nMaxInk = 300;
    doc.m_nTableSize = 17;
    doc.m_nTableValueSize = 16;
    doc.m_nRenderingIntent = 1;
    doc.m_nContrastBoost = 60;
    ASSERT_TRUE(doc.ReloadColorPatches());
    double* block = CProofPrintDocCore::AllocMeasured(1617);
    for (int i = 0; i < 1617; ++i)
        std::memcpy(block + 3 * i, lab[i].data(), sizeof(double) * 3);
    doc.SetAcquiredColorData(1617, block);
}

} // namespace printdoctest
