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
#include "tests/support/TestPaths.h"

#include <gtest/gtest.h>

// A steady patch on a manual clock.
using CTestLight = CSteadyDisplayLight;

struct DisplayDriverTest : ::testing::Test
{
    void SetUp() override
    {
        CSharedLibrary::SetProgramLibraryFolder(quarel::test::InBuildFolder(QUAREL_LIBRARY_DIR));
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
