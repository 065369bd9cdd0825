/*
 * Checks the reference-counted object layer: id parsing, the sign rule of result codes,
 * four-character signatures, the two interface-map bases, and the typed query and create helpers.
 * Cube and Square set a flag owned by the test when they are destroyed, so a test sees exactly
 * when the last reference goes. A new object starts with one reference, which a CmsPtr adopts or
 * the test releases by hand, and a successful query adds another. The flag is declared before the
 * holders, because locals are destroyed in reverse order and the destructor writes to it.
 */
#include "engine/CmsBase.h"
#include "engine/CmsInterfaces.h"

#include <gtest/gtest.h>

TEST(CmsGuid, ParsesTheTextualForm)
{
    // Being constexpr, the parse runs at compile time, so a parser that can't work in a constant
    // expression breaks the build, not just the test.
    constexpr CmsGuid g = CmsGuidFromText("7662FC91-D405-11D3-9691-00104B458E6A");
    EXPECT_EQ(g.d1, 0x7662FC91u);
    EXPECT_EQ(g.d2, 0xD405u);
    EXPECT_EQ(g.d3, 0x11D3u);
    // The last two groups are bytes in text order: 9691 gives 0x96, 0x91. The first three groups
    // are numbers, so their byte order in memory depends on the host.
    const std::uint8_t tail[8] = {0x96, 0x91, 0x00, 0x10, 0x4B, 0x45, 0x8E, 0x6A};
    EXPECT_EQ(0, std::memcmp(g.d4, tail, 8));
    EXPECT_FALSE(IID_ICmsProfile == IID_ICmsTransformFactory);
}

TEST(CmsResults, SignRuleDecidesSuccess)
{
    EXPECT_TRUE(SUCCEEDED(S_OK));
    // S_FALSE counts as success, so a caller that needs a real answer must compare with S_OK
    // instead of using SUCCEEDED.
    EXPECT_TRUE(SUCCEEDED(S_FALSE));
    for (HRESULT hr : {E_FAIL, E_INVALIDARG, E_OUTOFMEMORY, E_NOINTERFACE, E_POINTER, E_ABORT, E_NOTIMPL})
        EXPECT_TRUE(FAILED(hr)) << std::hex << hr;
    // HRESULT is signed and failures are negative, hence the cast before comparing with the
    // unsigned literal.
    EXPECT_EQ(static_cast<std::uint32_t>(E_INVALIDARG), 0x80070057u);
}

TEST(CmsSignatures, FirstCharacterIsMostSignificant)
{
    // 'C' is 0x43 and lands in the top byte, 'K' is 0x4B and lands in the lowest.
    EXPECT_EQ(CmsSignature::CMYK, 0x434D594Bu);
    EXPECT_EQ(CmsSignature::Link, 0x6C696E6Bu);
    EXPECT_EQ(CmsSignature::ShortNameTag, 0x7853484Eu);
}

namespace {

// The four ids differ in their last digit alone, so a comparison that stopped before the final
// byte would mix them up.
inline constexpr IID IID_ITestShape = CmsGuidFromText("0F4C1A22-7B1E-4E55-9C1D-31A9B0C4D001");
inline constexpr IID IID_ITestSolid = CmsGuidFromText("0F4C1A22-7B1E-4E55-9C1D-31A9B0C4D002");
inline constexpr IID IID_ITestNamed = CmsGuidFromText("0F4C1A22-7B1E-4E55-9C1D-31A9B0C4D003");
inline constexpr IID IID_ITestOther = CmsGuidFromText("0F4C1A22-7B1E-4E55-9C1D-31A9B0C4D004");

struct ITestShape : ICmsUnknown
{
    virtual int Corners() = 0;
};
struct ITestSolid : ITestShape
{
    virtual int Faces() = 0;
};
struct ITestNamed : ICmsUnknown
{
    virtual const char* Name() = 0;
};

// A cube answers its solid interface, the shape interface that one derives
// from, and a name; the name only while it is not anonymous.
class Cube final : public CmsInterfaceMap<CmsInterfaceEntry<ITestSolid, IID_ITestSolid>,
                                          CmsInterfaceVia<ITestShape, IID_ITestShape, ITestSolid>,
                                          CmsInterfaceEntry<ITestNamed, IID_ITestNamed>>
{
public:
    Cube(bool* deleted, bool anonymous) : m_deleted(deleted), m_anonymous(anonymous) {}
    int Corners() override { return 8; }
    int Faces() override { return 6; }
    const char* Name() override { return "cube"; }

protected:
    // For an anonymous cube this is false for the name id and true for every other id, which hides
    // one interface without changing the map.
    bool AnswersInterface(const IID& iid) const override { return !(m_anonymous && iid == IID_ITestNamed); }

private:
    // Private, so outside code can neither delete a Cube nor put one on the stack; it goes through
    // Release.
    ~Cube() override { *m_deleted = true; }
    bool* m_deleted;
    bool m_anonymous;
};

class Square final : public CmsSingleInterface<ITestShape, IID_ITestShape>
{
public:
    explicit Square(bool* deleted) : m_deleted(deleted) {}
    int Corners() override { return 4; }

private:
    ~Square() override { *m_deleted = true; }
    bool* m_deleted;
};

// The ICmsUnknown an interface pointer gives back (a reference released).
ICmsUnknown* IdentityOf(ICmsUnknown* p)
{
    void* unknown = nullptr;
    EXPECT_EQ(S_OK, p->QueryInterface(IID_ICmsUnknown, &unknown));
    auto* u = static_cast<ICmsUnknown*>(unknown);
    // The query's reference is given back at once, so the result is good for comparing addresses
    // while the caller still holds the object.
    u->Release();
    return u;
}

} // namespace

TEST(CmsInterfaceMap, EveryEntryAnswersWithTheRightInterfaceAndOneIdentity)
{
    bool deleted = false;
    auto cube = CmsPtr<ITestSolid>::Adopt(new Cube(&deleted, false));
    CmsPtr<ITestShape> shape;
    CmsPtr<ITestNamed> named;
    CmsPtr<ITestSolid> solid;
    // The queries go from solid to shape to named and back to solid, so the interfaces must reach
    // each other and not just start from the first entry.
    ASSERT_EQ(S_OK, CmsQueryRequired(cube.Get(), IID_ITestShape, shape));
    ASSERT_EQ(S_OK, CmsQueryRequired(shape.Get(), IID_ITestNamed, named));
    ASSERT_EQ(S_OK, named.As(IID_ITestSolid, solid));
    // Calls through each pointer reach the object's own functions.
    EXPECT_EQ(8, shape->Corners());
    EXPECT_EQ(6, solid->Faces());
    EXPECT_STREQ("cube", named->Name());
    EXPECT_EQ(solid.Get(), cube.Get());
    // The interface answered through another one is that one's base.
    EXPECT_EQ(static_cast<ITestShape*>(cube.Get()), shape.Get());
    // One ICmsUnknown, whichever interface is asked, and it is the first entry's.
    ICmsUnknown* identity = IdentityOf(cube.Get());
    EXPECT_EQ(identity, IdentityOf(named.Get()));
    EXPECT_EQ(identity, IdentityOf(shape.Get()));
    EXPECT_EQ(identity, static_cast<ICmsUnknown*>(cube.Get()));
    // Cube has two ICmsUnknown bases, one under ITestSolid and one under ITestNamed. The raw
    // addresses therefore differ, although both interfaces report the same identity.
    EXPECT_NE(static_cast<void*>(identity), static_cast<void*>(named.Get()));
}

TEST(CmsInterfaceMap, RefusesUnknownAndHiddenInterfacesAndNullSlots)
{
    bool deleted = false;
    auto cube = CmsPtr<ITestSolid>::Adopt(new Cube(&deleted, true));
    void* out = &deleted; // must come back cleared
    EXPECT_EQ(E_NOINTERFACE, cube->QueryInterface(IID_ITestOther, &out));
    EXPECT_EQ(nullptr, out);
    out = &deleted;
    EXPECT_EQ(E_NOINTERFACE, cube->QueryInterface(IID_ITestNamed, &out));
    EXPECT_EQ(nullptr, out);
    EXPECT_EQ(E_POINTER, cube->QueryInterface(IID_ITestSolid, nullptr));
    CmsPtr<ITestShape> shape;
    EXPECT_EQ(S_OK, CmsQueryRequired(cube.Get(), IID_ITestShape, shape));
    // Nothing refused left a reference behind: two holders, two releases.
    shape.Reset();
    EXPECT_FALSE(deleted);
    cube.Reset();
    EXPECT_TRUE(deleted);
}

TEST(CmsInterfaceMap, QueriesCountReferencesAndTheLastReleaseDeletes)
{
    bool deleted = false;
    ITestSolid* cube = new Cube(&deleted, false);
    void* named = nullptr;
    void* shape = nullptr;
    ASSERT_EQ(S_OK, cube->QueryInterface(IID_ITestNamed, &named));
    ASSERT_EQ(S_OK, cube->QueryInterface(IID_ITestShape, &shape));
    // One reference from new and two from the queries make three, so AddRef answers 4. The
    // releases below go through different interfaces yet lower the same count.
    EXPECT_EQ(4u, cube->AddRef());
    EXPECT_EQ(3u, cube->Release());
    // The void pointer must be cast to the very interface that was asked for, since that is the
    // address the slot holds.
    EXPECT_EQ(2u, static_cast<ITestNamed*>(named)->Release());
    EXPECT_EQ(1u, static_cast<ITestShape*>(shape)->Release());
    EXPECT_FALSE(deleted);
    EXPECT_EQ(0u, cube->Release());
    EXPECT_TRUE(deleted);
}

TEST(CmsSingleInterface, AnswersItsInterfaceAndUnknownOnly)
{
    bool deleted = false;
    auto square = CmsPtr<ITestShape>::Adopt(new Square(&deleted));
    CmsPtr<ITestShape> again;
    ASSERT_EQ(S_OK, CmsQueryRequired(square.Get(), IID_ITestShape, again));
    EXPECT_EQ(4, again->Corners());
    EXPECT_EQ(static_cast<ICmsUnknown*>(square.Get()), IdentityOf(square.Get()));
    CmsPtr<ITestSolid> solid;
    EXPECT_EQ(E_NOINTERFACE, CmsQueryRequired(square.Get(), IID_ITestSolid, solid));
    EXPECT_FALSE(solid);
    again.Reset();
    square.Reset();
    EXPECT_TRUE(deleted);
}

namespace {

// Claims success but hands out nothing. CmsCreateRequired must turn this into E_FAIL, so that S_OK
// from it means a usable pointer.
HRESULT AnswersNothing(const CLSID&, const IID&, void** out)
{
    *out = nullptr;
    return S_OK;
}

// A factory's own failure code must reach the caller unchanged.
HRESULT Refuses(const CLSID&, const IID&, void** out)
{
    *out = nullptr;
    return E_NOINTERFACE;
}

} // namespace

TEST(CmsTypedHelpers, EmptyAnswersFailAndHoldersRelease)
{
    CmsPtr<ICmsObject> root;
    EXPECT_EQ(E_FAIL, CmsCreateRequired(&AnswersNothing, CLSID_CmsObject, IID_ICmsObject, root));
    EXPECT_EQ(E_NOINTERFACE, CmsCreateRequired(&Refuses, CLSID_CmsObject, IID_ICmsObject, root));
    EXPECT_EQ(E_POINTER, CmsCreateRequired(nullptr, CLSID_CmsObject, IID_ICmsObject, root));
    EXPECT_FALSE(root);
    ASSERT_EQ(S_OK, CmsCreateRequired(CLSID_CmsObject, IID_ICmsObject, root));
    CmsPtr<ICmsProfile> none;
    EXPECT_EQ(E_POINTER, CmsQueryRequired(static_cast<ICmsUnknown*>(nullptr), IID_ICmsProfile, none));
    EXPECT_EQ(E_NOINTERFACE, CmsQueryRequired(root.Get(), IID_ICmsProfile, none));
    EXPECT_EQ(E_POINTER, CmsPtr<ICmsObject>().As(IID_ICmsObject, root));

    // ReleaseInterfacePtr releases once and clears the holder.
    bool deleted = false;
    ITestShape* held = new Square(&deleted);
    ReleaseInterfacePtr(held);
    EXPECT_EQ(nullptr, held);
    EXPECT_TRUE(deleted);
    ReleaseInterfacePtr(held); // an empty holder stays empty
    EXPECT_EQ(nullptr, held);
}
