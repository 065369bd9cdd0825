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

TEST(ComHolders, ReleaseKeepsTheValueFreeClearsIt)
{
    Counted object;
    Counted* held = &object;
    ReleaseInterfacePtr(&held);
    EXPECT_EQ(1, object.refs);
    EXPECT_EQ(&object, held);
    Counted* none = nullptr;
    ReleaseInterfacePtr(&none);
    ReleaseInterfacePtr<Counted>(nullptr);

    char* block = static_cast<char*>(CmsTaskAlloc(64));
    ASSERT_TRUE(block);
    FreeCoTaskMemHolder(&block); // the sanitizer build checks it is freed once
    EXPECT_EQ(nullptr, block);
    FreeCoTaskMemHolder(&block);
    EXPECT_EQ(S_OK, InitializeCom(COINIT_APARTMENTTHREADED));
    EXPECT_TRUE(IsCoInitializeExAvailable());
}
