// Each library's failures as the driver keeps them (its code and a text
// naming the device) and the message the reading page shows with them.
#include "instruments/Camvessa.h"
#include "instruments/HaldenIriset.h"
#include "instruments/InstrumentIds.h"
#include "instruments/InstrumentMessages.h"
#include "instruments/InstrumentStrings.h"
#include "instruments/Ketro.h"
#include "instruments/ScriptedPromptService.h"
#include "instruments/Strell.h"
#include "instruments/sim/SimulatedInstruments.h"
#include "tests/support/TestPaths.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

// One row of the table below: how the services are built, how they are broken and what must come
// back. A failure shows in three places that are checked apart: the driver's own code and text,
// the message the page picks, and the questions the driver asked itself.
struct Failure
{
    const char* what;
    int id;
    // A factory instead of ready services, because the loop makes a new prompt service for each
    // row and the services are built around that one.
    std::function<InstrumentServices(CScriptedPromptService&)> services;
    std::function<void(const InstrumentServices&)> arrange; // faults on the simulator
    int code;
    const char* textHas;
    unsigned pageMessage;
    std::vector<long> driverMessages; // what the driver itself asked
};

InstrumentServices Simulated(int id, CScriptedPromptService& prompts)
{
    InstrumentConfig config;
    config.simulate = true;
    return MakeInstrumentServices(config, id, &prompts);
}

InstrumentServices Absent(int id, CScriptedPromptService& prompts)
{
    InstrumentConfig config;
    // All four ports get a path of their own, so the path in the error text also shows which port
    // was tried: the test opens port 1 and expects the first one.
    config.portPaths = {"/dev/ttyUSB-absent1", "/dev/ttyUSB-absent2", "/dev/ttyUSB-absent3", "/dev/ttyUSB-absent4"};
    return MakeInstrumentServices(config, id, &prompts);
}

TEST(ErrorMapping, LibraryFailuresBecomeTheDriversCodeTextAndThePagesMessage)
{
    CSharedLibrary::SetProgramLibraryFolder(quarel::test::InBuildFolder(QUAREL_HANDLER_LIBRARY_DIR));
    // The inner lambda holds the id by value, so the factory stays valid after the outer call has
    // returned.
    const auto simulated = [](int id) { return [id](CScriptedPromptService& p) { return Simulated(id, p); }; };
    const auto absent = [](int id) { return [id](CScriptedPromptService& p) { return Absent(id, p); }; };
    const auto none = [](const InstrumentServices&) {};
    // The row's id picks the driver, while the id given to simulated or absent goes into the
    // services. The two may differ, as in the second row, where a Strell driver meets a simulated
    // Ketro.
    const Failure failures[] = {
        {"Strell port absent", kInstrumentStrell, absent(4), none, TP_ERR_PORT, "/dev/ttyUSB-absent1",
         IDS_STRELL_NO_OPEN, {}},
        {"Strell driver on a Ketro", kInstrumentStrellTransmissive, simulated(kInstrumentKetro), none,
         TP_ERR_NO_INSTRUMENT, "Strell", IDS_STRELL_NO_OPEN, {}},
        {"Ketro cable pulled", kInstrumentKetro, simulated(kInstrumentKetro),
         // Pulled as the driver asks who is there: pulled before the open, the
         // port would be gone (or not yet) depending on the serving thread.
         [](const InstrumentServices& s) {
             SimulatedTintpipePortsOf(s)->Simulator(1)->AddFault({"ID", TintpipeFaultKind::PullCable, 1, {}});
         },
         TP_ERR_DISCONNECTED, "simulated COM1", IDS_KETRO_NO_OPEN, {}},
        {"Camvessa port absent", kInstrumentCamvessaStrips, absent(16), none, CCamvessa::kPortNotOpened,
         "/dev/ttyUSB-absent1", IDS_CAMVESSA_NO_OPEN, {}},
        {"Camvessa silent", kInstrumentCamvessaPatches, simulated(kInstrumentCamvessaPatches),
         [](const InstrumentServices& s) {
             SimulatedCamvessaPortsOf(s)->Simulator(1)->AddFault({CamvessaFaultKind::Silent, 0});
         },
         kCamvessaStatusNoInstrument, "no Camvessa answers on the simulated COM1", IDS_CAMVESSA_NO_OPEN, {}},
        {"Iriset unresolved", kInstrumentIrisetStrips, absent(18), none, -1, "could not be resolved",
         IDS_IRISET_NO_OPEN, {IDS_IRISET_NOT_RESOLVED}},
        {"Iriset UV silent", kInstrumentIrisetUvPatches,
         [](CScriptedPromptService& p) {
             InstrumentConfig config;
             config.simulate = true;
             config.iriset.answers = false;
             return MakeInstrumentServices(config, kInstrumentIrisetUvPatches, &p);
         },
         none, 0, "no Iriset answers on COM1", IDS_IRISET_NO_OPEN, {}},
    };
    for (const Failure& f : failures) {
        SCOPED_TRACE(f.what);
        CScriptedPromptService prompts;
        InstrumentServices services = f.services(prompts);
        auto driver = CreateSpectroPhotometer(f.id, 1, services);
        // A null driver ends the whole test here, since the lines below dereference it.
        ASSERT_TRUE(driver);
        if (f.arrange) {
            // The simulator starts on first use; faults are set before the driver opens.
            f.arrange(services);
        }
        // Open reports failure by returning 0 in every row. The code alone would not show it: the
        // silent Iriset fails with code 0, and only its text tells why.
        EXPECT_EQ(driver->Open(1, 9600, 'N', 8, 1), 0);
        EXPECT_EQ(driver->GetErrorCode(), f.code);
        EXPECT_NE(driver->GetErrorText().find(f.textHas), std::string::npos) << driver->GetErrorText();
        // The page's message is looked up from the instrument id alone, so a missing port and a
        // silent Camvessa share one message and only the driver's text tells them apart.
        EXPECT_EQ(OpenFailureMessageId(f.id), f.pageMessage);
        EXPECT_EQ(prompts.RequestIds(), f.driverMessages);
    }

    // The library missing altogether: 1000 and, for the Iriset, 2255.
    CSharedLibrary::SetProgramLibraryFolder(quarel::test::MakeTempDir("no-handler-libraries"));
    // Both instruments are simulated, so no serial port is needed and the folder set above is what
    // makes Open fail.
    for (const int id : {kInstrumentIrisetPatches, kInstrumentCamvessaStrips}) {
        CScriptedPromptService prompts;
        auto driver = CreateSpectroPhotometer(id, 1, Simulated(id, prompts));
        EXPECT_EQ(driver->Open(1, 9600, 'N', 8, 1), 0);
        EXPECT_EQ(driver->GetErrorCode(), 1000);
        EXPECT_EQ(prompts.RequestIds(),
                  id == kInstrumentIrisetPatches ? std::vector<long>{IDS_IRISET_NO_LIBRARY} : std::vector<long>{});
    }
    // The folder is set through a static function and outlives this test, so it is put back before
    // other tests load a library.
    CSharedLibrary::SetProgramLibraryFolder({});

    // Calibration retries and the Tintpipe codes in words.
    EXPECT_EQ(CalibrationRetryMessageId(kInstrumentStrell), IDS_STRELL_CALIBRATE_ERROR);
    EXPECT_EQ(CalibrationRetryMessageId(kInstrumentIrisetUvStrips), IDS_IRISET_CALIBRATE_ERROR);
    EXPECT_EQ(CalibrationRetryMessageId(kInstrumentPimbar), 3068u);
    EXPECT_EQ(OpenFailureMessageId(kInstrumentPimbar), 3067u);
    EXPECT_EQ(OpenFailureMessageId(kInstrumentRovak), 2205u);
    EXPECT_EQ(CalibrationRetryMessageId(kInstrumentKetro), 0u); // the Ketro asks 2117 itself
    CTintpipe library(nullptr, CommTimeouts{});
    // The codes are walked as plain integers, so every number between the two enumerators needs a
    // text of more than five characters, not just the named ones.
    for (int code = TP_ERR_NOT_INITIALIZED; code <= TP_ERR_SHORT_STRIP; ++code) {
        char shortText[16], longText[128];
        EXPECT_EQ(library.TPGetMessageForErrorCode(code, shortText, sizeof shortText, longText, sizeof longText), 0);
        EXPECT_GT(std::strlen(longText), 5u) << code;
        EXPECT_EQ(std::string(shortText), "TP" + std::to_string(code));
    }
}

} // namespace
