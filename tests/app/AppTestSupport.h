#pragma once
// The whole program object started inside a GUI test: wxTheApp stays the
// harness's, the gamma ramp is simulated and the command line is the test's.

#include "tests/app/ShellTestSupport.h"

#include "app/MainFrame.h"
#include "app/ProofApp.h"

#include <cstdint>
#include <vector>

namespace shelltest {

class CTestProofApp : public CProofApp
{
public:
    int refuseWrites = 0;
    int writes = 0;
    bool readOk = true;
    std::vector<wxString> commandLine{"QuarelProfiler"};
    // The screen's own ramp, as the real program reads and writes it.
    bool screenRamp = false;
    bool ReadGammaRamp(std::vector<std::uint16_t>& ramp) override
    {
        if (screenRamp)
            return CProofApp::ReadGammaRamp(ramp);
        if (!readOk)
            return false;
        ramp.assign(768, 0x8000);
        return true;
    }
    bool WriteGammaRamp(const std::vector<std::uint16_t>& ramp) override
    {
        if (screenRamp)
            return CProofApp::WriteGammaRamp(ramp);
        ++writes;
        if (refuseWrites > 0) {
            --refuseWrites;
            return false;
        }
        return true;
    }
    std::vector<wxString> GetCommandLineArguments() const override { return commandLine; }
};

// Owns a program object made inside the harness; ends it on every path.
class ScopedApp
{
public:
    ScopedApp()
    {
        wxApp* harness = wxTheApp;
        m_app = new CTestProofApp;
        wxApp::SetInstance(harness);
    }
    ~ScopedApp() { Finish(); }
    ScopedApp(const ScopedApp&) = delete;
    ScopedApp& operator=(const ScopedApp&) = delete;
    CTestProofApp* operator->() const { return m_app; }
    CTestProofApp* get() const { return m_app; }
    void Finish()
    {
        if (!m_app)
            return;
        if (CMainFrame* frame = m_app->GetMainFrame())
            frame->Destroy();
        quarel::test::PumpEvents();
        m_app->ExitInstance();
        wxApp* harness = wxTheApp;
        delete m_app;
        m_app = nullptr;
        wxApp::SetInstance(harness);
    }

private:
    CTestProofApp* m_app = nullptr;
};

} // namespace shelltest
