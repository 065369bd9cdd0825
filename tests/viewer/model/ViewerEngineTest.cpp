// The viewer's engine service: what it hands out before, during and after
// its run, and references that outlive it.

#include "engine/CmsInterfaces.h"
#include "tests/viewer/model/ModelTestUtil.h"

namespace {

using namespace modeltest;

TEST(ViewerEngine, HandsOutInstancesOnlyWhileStarted)
{
    CViewerEngine engine;
    ICmsUnknown* out = reinterpret_cast<ICmsUnknown*>(1);
    EXPECT_EQ(E_FAIL, engine.GetEngineFromGlobalTable(&out));
    EXPECT_EQ(nullptr, out);
    EXPECT_EQ(E_FAIL, engine.GetEngineSession(&out));
    EXPECT_EQ(E_FAIL, engine.GetV4EngineSession(&out));
    EXPECT_EQ(E_POINTER, engine.GetEngineSession(nullptr));

    ASSERT_EQ(S_OK, engine.Start());
    CmsPtr<ICmsUnknown> v2, v4, table;
    ASSERT_EQ(S_OK, engine.GetEngineSession(v2.Out()));
    ASSERT_EQ(S_OK, engine.GetV4EngineSession(v4.Out()));
    ASSERT_EQ(S_OK, engine.GetEngineFromGlobalTable(table.Out()));
    EXPECT_EQ(v2.Get(), table.Get());
    EXPECT_NE(v2.Get(), v4.Get());
    // One identity: the loader and the session service answer each other.
    CmsPtr<ICmsProfile> loader;
    ASSERT_EQ(S_OK, CmsQueryRequired(table.Get(), IID_ICmsProfile, loader));
    CmsPtr<ICmsProfileFile> file;
    EXPECT_EQ(S_OK, CmsQueryRequired(loader.Get(), IID_ICmsProfileFile, file));

    engine.Stop();
    EXPECT_EQ(E_FAIL, engine.GetEngineFromGlobalTable(&out));
    // What was handed out keeps working on its own reference.
    CmsPtr<ICmsProfileObject> profile;
    const std::u16string path = u"/usr/share/color/icc/sRGB.icc";
    EXPECT_EQ(S_OK, loader->OpenProfileEx(path.c_str(), profile.Out(), 32));
}

TEST(ViewerEngine, CurrentServiceAndDefaults)
{
    CViewerEngine* before = GetViewerEngine();
    {
        CViewerEngine engine;
        SetViewerEngine(&engine);
        EXPECT_EQ(&engine, GetViewerEngine());
        engine.SetDefaultProfiles("/r.icc", "/c.icc", "/l.icc");
        EXPECT_EQ("/r.icc", engine.GetDefaultRGBProfile());
        EXPECT_EQ("/c.icc", engine.GetDefaultCMYKProfile());
        EXPECT_EQ("/l.icc", engine.GetDefaultLabProfile());
        EXPECT_EQ("/c.icc", engine.GetDefaultProfileFor(0x434D594B));
        EXPECT_EQ("", engine.GetDefaultProfileFor(0x47524159));
        EXPECT_EQ("", engine.GetDisplayProfile());
        EXPECT_FALSE(engine.UsesV4Profiles());
        engine.SetDisplayProfile("/d.icc");
        engine.SetUsesV4Profiles(true);
        EXPECT_EQ("/d.icc", engine.GetDisplayProfile());
        EXPECT_TRUE(engine.UsesV4Profiles());
    }
    // A service that goes away is no longer current.
    EXPECT_EQ(nullptr, GetViewerEngine());
    SetViewerEngine(before);
}

} // namespace
