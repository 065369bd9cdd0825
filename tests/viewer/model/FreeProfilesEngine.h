#pragma once
// A viewer engine for a test: started, put in force, with the free sRGB,
// press CMYK and Lab profiles as its defaults and sRGB as the display's.

#include "tests/support/TestPaths.h"
#include "viewer/model/ViewerEngine.h"

#include <gtest/gtest.h>

namespace modeltest {

// Starts engine and puts it in force; before keeps the engine it replaced,
// to be put back when the test ends.
inline void StartWithFreeProfiles(CViewerEngine& engine, CViewerEngine*& before)
{
    const auto icc = [](const char* name) { return (quarel::test::IccProfilesFreeDir() / name).string(); };
    before = GetViewerEngine();
    ASSERT_EQ(S_OK, engine.Start());
    SetViewerEngine(&engine);
    engine.SetDefaultProfiles(icc("sRGB.icc"), icc("ghostscript/default_cmyk.icc"), icc("ghostscript/lab.icc"));
    engine.SetDisplayProfile(icc("sRGB.icc"));
}

} // namespace modeltest
