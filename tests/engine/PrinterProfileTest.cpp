// Printer profiles built from the synthetic printer (PrinterTestUtil.h).

#include "tests/engine/PrinterBuildFixture.h"

#include <chrono>

using namespace printertest;

namespace {

class PrinterProfileTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_dir = fs::temp_directory_path() / ("quarel-printer-" + std::to_string(::getpid()));
        fs::create_directories(m_dir);
    }
    void TearDown() override
    {
        std::error_code ec;
        fs::remove_all(m_dir, ec);
    }
    fs::path m_dir;
};

TEST_F(PrinterProfileTest, Smoke)
{
    SyntheticPrinter printer(4, false, 11);
    BuildOptions o;
    o.level = 1;
    const auto t0 = std::chrono::steady_clock::now();
    PrinterBuild b(m_dir);
    const BuiltProfile r = b.Build(o, printer, "smoke");
    const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    ASSERT_EQ(S_OK, r.hr) << r.error;
    for (double v : r.stats.value)
        std::printf("%.3f ", v);
    std::printf("\n%.2f s\n", secs);
}

} // namespace
