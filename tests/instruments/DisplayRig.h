#pragma once
// What the display-instrument tests share: a patch of fixed colour on a
// manual clock, and a fixture that puts every process-wide hook of the
// display drivers (library folder, attached sensors, priority access, LCD
// target time) back to its start.

#include "instruments/Iriset.h"
#include "instruments/QuarelSensor.h"
#include "instruments/sim/DisplayLight.h"
#include "instruments/libs/dravix/Dravix.h"
#include "platform/SharedLibrary.h"

#include <gtest/gtest.h>

#include <mutex>

class CTestLight final : public IDisplayLight
{
public:
    DisplayXYZ Emitted(IWaitClock::Duration) const override
    {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_xyz;
    }
    IWaitClock& Clock() const override { return m_clock; }
    void Show(const DisplayXYZ& xyz)
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_xyz = xyz;
    }
    CManualWaitClock& Manual() { return m_clock; }

private:
    mutable std::mutex m_lock;
    mutable CManualWaitClock m_clock;
    DisplayXYZ m_xyz{95.047, 100.0, 108.883};
};

struct DisplayDriverTest : ::testing::Test
{
    void SetUp() override
    {
        CSharedLibrary::SetProgramLibraryFolder(QUAREL_LIBRARY_DIR);
        CQuarelSensorL::ForgetTargetTime();
    }
    void TearDown() override
    {
        DravixAttachSensor(nullptr);
        CIriset::SetPriorityAccess(nullptr, nullptr);
        CSharedLibrary::SetProgramLibraryFolder({});
        CQuarelSensorL::ForgetTargetTime();
    }
};
