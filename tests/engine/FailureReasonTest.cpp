// Failure reasons: kept per thread, fed by lcms2's error handler, and recorded
// where engine calls fail.

#include "tests/engine/EngineTestUtil.h"

#include "engine/CmsError.h"
#include "engine/CmsLcmsContext.h"

#include <functional>
#include <thread>

using namespace enginetest;

namespace {

TEST(FailureReason, EachThreadKeepsItsOwn)
{
    CmsClearLastError();
    // CmsFail records the text and returns the code it was given, so failing and explaining fit in
    // one return statement.
    EXPECT_EQ(E_INVALIDARG, CmsFail(E_INVALIDARG, "mine"));
    // Starting from a non-empty value proves that the thread really ran and read an empty reason.
    std::string seen = "unset", after;
    std::thread other([&] {
        seen = CmsLastError();
        CmsSetLastError("theirs");
        after = CmsLastError();
    });
    // Both strings are written by the other thread, so they may be read only after the join.
    other.join();
    EXPECT_EQ("", seen);
    EXPECT_EQ("theirs", after);
    EXPECT_EQ("mine", CmsLastError());
    CmsClearLastError();
    EXPECT_EQ("", CmsLastError());
}

TEST(FailureReason, LittleCmsTextReachesTheCallingThread)
{
    auto context = cms::LcmsContext::Create();
    ASSERT_TRUE(context);
    CmsClearLastError();
    // Both stores are emptied first, so the texts compared below can only come from the open that
    // follows.
    cms::ClearLcmsError();
    // The rest of the array is zero. 200 bytes are more than the 128-byte ICC header, so the data
    // is refused for its content: bytes 36 to 39 lack the 'acsp' mark.
    const std::uint8_t garbage[200] = {1, 2, 3};
    EXPECT_EQ(nullptr, cmsOpenProfileFromMemTHR(context->Get(), garbage, sizeof garbage));
    EXPECT_FALSE(cms::LcmsError().empty());
    EXPECT_EQ(cms::LcmsError(), CmsLastError());
    std::string there = "unset";
    // The lcms2 text is kept per thread as well, so a new thread finds none although this one has
    // just failed.
    std::thread other([&] { there = cms::LcmsError(); });
    other.join();
    EXPECT_EQ("", there);
}

TEST(FailureReason, EngineCallsSayWhatIsWrong)
{
    auto instance = NewInstance();
    auto loader = Query<ICmsProfile>(instance.Get(), IID_ICmsProfile);
    auto session = Query<ICmsProfileFile>(instance.Get(), IID_ICmsProfileFile);
    // The lambdas below dereference these pointers without a check, so the test has to stop here
    // if one is missing.
    ASSERT_TRUE(loader && session);
    auto srgb = Open(loader.Get(), IccDir() / "sRGB.icc");
    ASSERT_TRUE(srgb);
    auto names = Query<ICmsColorantNames>(srgb.Get(), IID_ICmsColorantNames);
    // A second object for the same file, opened read-only, so that its save is refused while srgb
    // stays an ordinary open.
    auto readOnly = Open(loader.Get(), IccDir() / "sRGB.icc", kCmsOpenReadOnly);
    auto file = Query<ICmsPersistFile>(readOnly.Get(), IID_ICmsPersistFile);
    ASSERT_TRUE(names && file);
    CmsPtr<ICmsEditableProfile> copy;
    ASSERT_EQ(S_OK, srgb->GetEditableCopy(copy.Out()));
    CmsPtr<ICmsObject> root;
    ASSERT_EQ(S_OK, CmsCreateRequired(CLSID_CmsObject, IID_ICmsObject, root));

    // The lambdas capture these out values by reference, so they have to be declared before the
    // table and outlive its run.
    std::uint32_t size = 0;
    std::uint8_t* data = nullptr;
    std::uint32_t signature = 0;
    // The first number is the table precision in bits, the second the colour space. Each array is
    // meant to trip a different check: 12 bits in one, Gray in the other.
    const std::int32_t badParams[2] = {12, static_cast<std::int32_t>(CmsSignature::CMYK)};
    const std::int32_t grayParams[2] = {8, static_cast<std::int32_t>(CmsSignature::Gray)};
    CmsPtr<ICmsUnknown> out;
    CmsPtr<ICmsEditableProfile> built;
    CmsPtr<ICmsProfileObject> opened;
    void* raw = nullptr;
    struct Case
    {
        const char* call;
        std::function<HRESULT()> run;
        HRESULT hr;
        // Holds only the start of the expected reason. The WriteTag case, for instance, stops
        // after "1 to" and so leaves the upper limit open.
        std::string says;
    };
    // Each row is one call with a single wrong argument or object. Colourant channels count from
    // zero, for example, so channel 3 is the first one past the end of an RGB profile.
    const Case cases[] = {
        {"ReadTag", [&] { return srgb->ReadTag(CmsSig("DEVS"), &size, &data); }, E_FAIL,
         "the profile has no 'DEVS' tag"},
        {"GetColorantTag", [&] { return names->GetColorantTag(3, &signature); }, E_INVALIDARG,
         "no colourant channel 3 (the profile has 3)"},
        {"Save read-only", [&] { return file->Save(U16(IccDir() / "sRGB.icc").c_str(), 0); }, E_FAIL,
         "profile was opened read-only"},
        {"WriteTag", [&] { return copy->WriteTag(CmsSig("DEVS"), 0, "x"); }, E_INVALIDARG,
         "tag 'DEVS' of 0 bytes: a tag holds 1 to"},
        {"CreateCmmInstance", [&] { return root->CreateCmmInstance(5, "", 0, out.Out()); }, E_INVALIDARG,
         "unknown CMM instance kind 5"},
        {"CmsCreateInstance", [&] { return CmsCreateInstance(IID_ICmsProfile, IID_ICmsUnknown, &raw); },
         E_NOINTERFACE, "the colour engine makes no object of that class"},
        {"CreateProfileData bits", [&] { return session->CreateProfileData(badParams, out.Out()); }, E_INVALIDARG,
         "table precision of 12 bits"},
        {"CreateProfileData space", [&] { return session->CreateProfileData(grayParams, out.Out()); },
         E_INVALIDARG, "no inverse profile for colour space 'GRAY'"},
        {"BuildInverseProfile", [&] { return session->BuildInverseProfile(srgb.Get(), 0, built.Out()); },
         E_INVALIDARG, "the profile data was not made by this engine"},
        {"CreateEditObject", [&] { return session->CreateEditObject(srgb.Get(), 0, out.Out()); }, E_INVALIDARG,
         "only printer profiles and device links can be edited"},
        {"OpenProfile", [&] { return loader->OpenProfile(u"", opened.Out()); }, E_INVALIDARG,
         "no profile file name given"},
    };
    for (const Case& c : cases) {
        // Without this, a call that fails but records nothing could pass on the text left by the
        // row before it.
        CmsClearLastError();
        EXPECT_EQ(c.hr, c.run()) << c.call;
        // A position of 0 means the reason begins with the expected text; finding it further on,
        // or not at all, fails.
        EXPECT_EQ(0u, CmsLastError().find(c.says)) << c.call << ": " << CmsLastError();
    }
    // ReadTag is expected to fail, but had it succeeded, the buffer it handed out would belong to
    // this test.
    CmsTaskFree(data);
}

} // namespace
