#pragma once
// Profiles and edit lists the editor's tests share: a printer profile that
// ships with the system, and a device link the engine builds from sRGB to it.

#include "editor/SelectiveEdit.h"
#include "tests/engine/EngineTestUtil.h"

#include <filesystem>
#include <string>
#include <vector>

#include <unistd.h>

namespace editortest {

namespace fs = std::filesystem;

// Each test program's own folder (programs run side by side).
inline fs::path TestDir(const std::string& name)
{
    const fs::path d = quarel::test::OutputDir() / ("editor-sel-" + std::to_string(getpid())) / name;
    fs::create_directories(d);
    return d;
}

inline fs::path PrinterProfile() { return enginetest::IccDir() / "ghostscript" / "default_cmyk.icc"; }

inline std::vector<SelectiveEdit> TwoEdits()
{
    std::vector<SelectiveEdit> list(2);
    list[0].name = "Sky \xE2\x80\x94 bluer";
    list[0].colorRange = 12;
    list[0].lightnessRange = 8;
    list[0].desired = MakeLabValue(60, -10, -30);
    list[0].printed = MakeLabValue(58, -12, -34);
    list[1].name = "Skin";
    list[1].colorRange = 20;
    list[1].lightnessRange = 15;
    list[1].desired = MakeLabValue(70, 15, 20);
    list[1].printed = MakeLabValue(71, 13, 18);
    return list;
}

// An engine-built device link from sRGB to the printer profile (9 steps).
inline fs::path EngineLink()
{
    static const fs::path path = [] {
        const fs::path p = TestDir("fixtures") / "rgb-link.icc";
        auto instance = enginetest::NewInstance();
        auto loader = enginetest::Query<ICmsProfile>(instance.Get(), IID_ICmsProfile);
        auto file = enginetest::Query<ICmsProfileFile>(instance.Get(), IID_ICmsProfileFile);
        CmsPtr<ICmsUnknown> link;
        EXPECT_EQ(S_OK, file->CreateLinkObject(link.Out()));
        auto build = enginetest::Query<ICmsBuildParams>(link.Get(), IID_ICmsBuildParams);
        EXPECT_TRUE(build);
        if (build) {
            EXPECT_EQ(S_OK, build->SetTableSize(9));
        }
        CmsPtr<IProfileBuilder> builder;
        EXPECT_EQ(S_OK, CmsCreateRequired(CLSID_ProfileBuilder, IID_IProfileBuilder, builder));
        auto src = enginetest::Open(loader.Get(), enginetest::IccDir() / "sRGB.icc");
        auto dst = enginetest::Open(loader.Get(), PrinterProfile());
        CmsPtr<ICmsEditableProfile> out;
        EXPECT_EQ(S_OK, file->BuildDeviceLink(link.Get(), src.Get(), dst.Get(), builder.Get(), out.Out()));
        if (out) {
            EXPECT_EQ(S_OK, enginetest::SaveAs(out.Get(), p));
        }
        return p;
    }();
    return path;
}

} // namespace editortest
