#include "engine/CmsBase.h"
#include "engine/CmsInterfaces.h"

#include <gtest/gtest.h>

TEST(CmsGuid, ParsesTheTextualForm)
{
    constexpr CmsGuid g = CmsGuidFromText("7662FC91-D405-11D3-9691-00104B458E6A");
    EXPECT_EQ(g.d1, 0x7662FC91u);
    EXPECT_EQ(g.d2, 0xD405u);
    EXPECT_EQ(g.d3, 0x11D3u);
    const std::uint8_t tail[8] = {0x96, 0x91, 0x00, 0x10, 0x4B, 0x45, 0x8E, 0x6A};
    EXPECT_EQ(0, std::memcmp(g.d4, tail, 8));
    EXPECT_FALSE(IID_ICmsProfile == IID_ICmsTransformFactory);
}

TEST(CmsResults, SignRuleDecidesSuccess)
{
    EXPECT_TRUE(SUCCEEDED(S_OK));
    EXPECT_TRUE(SUCCEEDED(S_FALSE));
    for (HRESULT hr : {E_FAIL, E_INVALIDARG, E_OUTOFMEMORY, E_NOINTERFACE, E_POINTER, E_ABORT, E_NOTIMPL})
        EXPECT_TRUE(FAILED(hr)) << std::hex << hr;
    EXPECT_EQ(static_cast<std::uint32_t>(E_INVALIDARG), 0x80070057u);
}

TEST(CmsSignatures, FirstCharacterIsMostSignificant)
{
    EXPECT_EQ(CmsSignature::CMYK, 0x434D594Bu);
    EXPECT_EQ(CmsSignature::Link, 0x6C696E6Bu);
    EXPECT_EQ(CmsSignature::ShortNameTag, 0x7853484Eu);
}
