#pragma once
// The interface behind which every instrument that measures a display is
// driven (colorimeters, a spectrophotometer held against the screen). The
// display workflow makes one driver for the chosen display instrument id on
// its sensor thread, opens, calibrates and reads it there, and deletes it
// there. Results are 1 for success and 0 for failure; after a failure
// GetErrorText says what went wrong in words (instrument and cause).

#include "instruments/InstrumentServices.h"
#include "platform/ManualResetEvent.h"

#include <memory>
#include <string>

// One display reading: Y in foot-lamberts, x and y CIE 1931 chromaticity.
struct _viewReading
{
    double Y = 0.0;
    double x = 0.0;
    double y = 0.0;
};

// Instruments report cd/m²; readings keep foot-lamberts.
inline constexpr double kCandelasPerFootLambert = 3.42596;

// Display instrument ids (the display workflow's instrument choice).
enum : int {
    kViewQuarelSensor = 1,
    kViewDelmo = 2,
    kViewDelmoUsb = 3,
    kViewMarvolin = 4, // also every id not listed here
    kViewNoDevice = 5, // no driver: the sensor thread ends at once
    kViewIriset = 6,
    kViewIrisetUV = 7,
    kViewQuarelSensorL = 8,
    kViewFenik = 9,
    kViewDummy = 100,
};

// The state word: what the last failed Open leaves for the caller.
enum : int {
    kViewStateNone = 0,
    kViewStateLibraryMissing = 1,
};

// The mode word (the display type for the drivers that read it).
enum : int {
    kViewModeCrt = 1,
    kViewModeLcd = 2,
    kViewModeFenik3 = 3,
};

class CViewDevice
{
public:
    explicit CViewDevice(const InstrumentServices& services = {});
    // Drivers close a connected instrument in their own destructors.
    virtual ~CViewDevice();
    CViewDevice(const CViewDevice&) = delete;
    CViewDevice& operator=(const CViewDevice&) = delete;

    // port: 1 = COM1 ... (drivers that find their instrument ignore it);
    // cancelEvent (may be null): while set, the driver stops trying and fails.
    virtual int Open(int port, const CManualResetEvent* cancelEvent) = 0;
    virtual int Close() = 0;
    virtual int MeasureYxy(_viewReading& reading) = 0;
    virtual int Calibrate();
    virtual int GetState();
    virtual void SetMode(int mode);
    virtual int ApplyMode(int mode);

    // The sensor thread's own cancel: every wait on the instrument watches
    // it, so closing never waits for an instrument's time-out.
    virtual void SetCancelEvent(const CManualResetEvent* cancel);
    // What the last failed operation ran into, empty when nothing did.
    virtual std::string GetErrorText();

    bool IsConnected() const { return m_connected != 0; }
    int GetMode() const { return m_mode; }

protected:
    IWaitClock& Clock() const;
    const InstrumentServices& Services() const { return m_services; }
    const CManualResetEvent* CancelEvent() const { return m_pCancel; }
    // What Open watches: set when the caller's cancel or the sensor
    // thread's is (while the watch lives).
    class OpenWatch
    {
    public:
        OpenWatch(CViewDevice& device, const CManualResetEvent* cancelEvent);
        ~OpenWatch();
        OpenWatch(const OpenWatch&) = delete;
        OpenWatch& operator=(const OpenWatch&) = delete;
        const CManualResetEvent* Event() const { return m_pEvent; }

    private:
        CViewDevice& m_device;
        const CManualResetEvent* m_pEvent = nullptr;
        const CManualResetEvent* m_pLinked[2] = {nullptr, nullptr};
    };
    void SetErrorText(std::string text) { m_errorText = std::move(text); }
    void ClearErrorText() { m_errorText.clear(); }

    int m_connected = 0;
    int m_state = kViewStateNone;
    int m_mode = kViewModeCrt;

private:
    InstrumentServices m_services;
    const CManualResetEvent* m_pCancel = nullptr;
    CManualResetEvent m_openStop;
    std::string m_errorText;
};

// No instrument: every operation succeeds; a reading takes about 100 ms
// and writes nothing.
class CDummyViewDevice final : public CViewDevice
{
public:
    using CViewDevice::CViewDevice;
    ~CDummyViewDevice() override;
    int Open(int port, const CManualResetEvent* cancelEvent) override;
    int Close() override;
    int MeasureYxy(_viewReading& reading) override;
};

// Settings the creator applies right after making a driver.
struct ViewDeviceSettings
{
    int irisetPriority = 0; // "IrisetPriority" in "Settings"; 0 when absent
    int displayType = 1;    // 1 CRT, else LCD
};

// The driver of a display instrument id (null for id 5).
std::unique_ptr<CViewDevice> CreateViewDevice(int id, const InstrumentServices& services,
                                              const ViewDeviceSettings& settings = {});
