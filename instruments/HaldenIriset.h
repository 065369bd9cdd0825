#pragma once
// The hand-held HaldenTorwick Iriset for printed targets (ids 18 and 19,
// strips and patches) and its UV-cut model (21 and 22), driven through the
// IrisetHandler library. The library is loaded when the first handler is
// made and unloaded by the destructor, so the program runs without it
// until an Iriset is chosen. Opening may change the nice value (the
// library asks for more of the processor); the page puts it back with
// RestorePriorityClass unless the user's setting keeps it.

#include "instruments/SpectroPhotometer.h"
#include "instruments/iriset/IrisetHandler.h"
#include "platform/SharedLibrary.h"

#include <string>

class CHaldenIriset : public CSpectroPhotometer
{
public:
    explicit CHaldenIriset(const InstrumentServices& services = {});
    ~CHaldenIriset() override;

    void SetStopEvent(const CManualResetEvent* event) override;
    int SetReadtype(int type) override;
    int Open(int port, unsigned long baud, char parity, int dataBits, int stopBits) override;
    int Calibrate() override;
    int IsTable() override { return 0; }
    int CanReadSpots() override { return 1; }
    int CanReadStrips() override { return 1; }
    int InitializeStrip(long patchIndex, volatile int* abandon) override;
    int TakeReading(long patchIndex, double* lab) override;
    int UserResponded(int* answer) override;

    // Puts the nice value saved before opening back; a refusal is logged.
    void RestorePriorityClass() override;
    virtual int CreateHandler();

    bool HasHandler() const { return m_pHandler != nullptr; }
    int ReadType() const { return m_nReadType; }
    // Why the last restore was refused, empty when it was not.
    const std::string& PriorityRestoreNote() const { return m_strPriorityNote; }

    // Error code when the handler library cannot be loaded.
    static constexpr int kLibraryMissing = 1000;

protected:
    int CreateHandlerOfModel(int model);

private:
    bool m_bPrioritySaved = false;
    int m_nSavedNice = 0;
    int m_nReadType = 1;
    CHaldenIrisetBase* m_pHandler = nullptr;
    CSharedLibrary m_library;
    IrisetKillFunction m_pKill = nullptr;
    std::string m_strPriorityNote;
};

class CHaldenIrisetUV : public CHaldenIriset
{
public:
    explicit CHaldenIrisetUV(const InstrumentServices& services = {}) : CHaldenIriset(services) {}
    int CreateHandler() override;
};
