#pragma once
// Shared by the image analyser tests: profiles opened through the engine,
// and a fixture whose analyser reads an RGB8 TIFF with sRGB as the image's
// profile, the press CMYK profile as the output and the free Lab profile
// as the engine's Lab.

#include "core/EngineClient.h"
#include "tests/viewer/model/ModelTestUtil.h"
#include "viewer/model/ImageAnalyzer.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

namespace modeltest {

// A profile opened read-only through the engine; empty when it cannot be.
inline CmsPtr<ICmsProfileObject> OpenEngineProfile(const fs::path& path)
{
    CmsPtr<ICmsUnknown> session;
    CmsPtr<ICmsProfile> loader;
    CmsPtr<ICmsProfileObject> profile;
    if (SUCCEEDED(Engine().GetEngineSession(session.Out())) &&
        SUCCEEDED(CmsQueryRequired(session.Get(), IID_ICmsProfile, loader))) {
        const std::u16string wide = AnsiToWide(path.string());
        loader->OpenProfileEx(wide.c_str(), profile.Out(), 32);
    }
    return profile;
}

class AnalyserFixture : public ::testing::Test
{
protected:
    // folder: the name of the test's own folder; display: the display
    // profile the analyser is given.
    AnalyserFixture(const char* folder, fs::path display) : m_dir(folder), m_display(std::move(display)) {}

    void SetUp() override
    {
        m_rgb = Engine().GetDefaultRGBProfile();
        m_cmyk = Engine().GetDefaultCMYKProfile();
        m_lab = Engine().GetDefaultLabProfile();
        Engine().SetDefaultProfiles(m_rgb, m_cmyk, Icc("ghostscript/lab.icc").string());
        m_source = OpenEngineProfile(Icc("sRGB.icc"));
        m_output = OpenEngineProfile(Icc("ghostscript/default_cmyk.icc"));
        ASSERT_TRUE(m_source && m_output);
    }
    void TearDown() override { Engine().SetDefaultProfiles(m_rgb, m_cmyk, m_lab); }

    // Writes s as name in the test's folder and loads it, with the display,
    // image and output profiles set.
    void LoadTiff(CImageAnalizer& analyser, const TiffSpec& s, const std::string& name)
    {
        const fs::path p = m_dir.path / name;
        ASSERT_TRUE(WriteTiff(p, s));
        analyser.SetDisplayProfile(m_display.string());
        ASSERT_TRUE(analyser.LoadImage(p.string())) << analyser.GetLoadError();
        analyser.SetSourceProfile(m_source.Get());
        analyser.SetOutputProfile(m_output.Get());
    }

    quarel::test::ScopedTempDir m_dir;
    CmsPtr<ICmsProfileObject> m_source, m_output;
    std::string m_rgb, m_cmyk, m_lab;

private:
    fs::path m_display;
};

} // namespace modeltest
