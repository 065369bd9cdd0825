// Holders of engine interfaces and blocks.

#include "core/ComHolders.h"

#include <gtest/gtest.h>

namespace {

struct Counted : ICmsUnknown
{
    int refs = 2;
    HRESULT QueryInterface(const IID&, void** out) override
    {
        *out = nullptr;
        return E_NOINTERFACE;
    }
    std::uint32_t AddRef() override { return std::uint32_t(++refs); }
    std::uint32_t Release() override { return std::uint32_t(--refs); }
};

} // namespace

TEST(ComHolders, ReleasingAnInterfaceOrFreeingABlockClearsTheHolder)
{
    Counted object;
    Counted* held = &object;
    ReleaseInterfacePtr(held);
    EXPECT_EQ(1, object.refs);
    EXPECT_EQ(nullptr, held);
    ReleaseInterfacePtr(held); // nothing left to release
    EXPECT_EQ(1, object.refs);

    char* block = static_cast<char*>(CmsTaskAlloc(64));
    ASSERT_TRUE(block);
    FreeCoTaskMemHolder(&block); // the sanitizer build checks it is freed once
    EXPECT_EQ(nullptr, block);
    FreeCoTaskMemHolder(&block);
    EXPECT_EQ(nullptr, block);
}
