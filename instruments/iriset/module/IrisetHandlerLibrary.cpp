// The IrisetHandler library: the handler object behind the C factory. It
// calls nothing of the program but the instrument object it is handed.
#include "instruments/iriset/IrisetHandler.h"

#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <vector>

namespace {

std::atomic<int> g_live{0};

class CHandler final : public CHaldenIrisetBase
{
public:
    CHandler(int model, IIrisetDevice* device) : m_model(model), m_device(device) { ++g_live; }
    ~CHandler() override
    {
        if (m_open && m_device)
            m_device->Disconnect();
        --g_live;
    }

    int Open(int port, unsigned long, char, int, int) override
    {
        if (!m_device)
            return -1; // the instrument's own library is not there
        if (m_device->Connect(port, m_model) <= 0)
            return 0;
        m_open = true;
        if (const int change = m_device->NiceChangeOnOpen()) {
            errno = 0;
            const int now = getpriority(PRIO_PROCESS, 0);
            if (errno == 0)
                setpriority(PRIO_PROCESS, 0, now + change); // refused without the right: no matter
        }
        return 1;
    }

    int SetReadtype(int strips) override
    {
        m_strips = strips == 1;
        return m_strips ? 1 : 0;
    }

    int Calibrate() override { return m_open && m_device->Calibrate() ? 1 : 0; }

    int InitializeStrip(long gridIndex, volatile int* abandon, int patchesPerRow, int patchCount) override
    {
        if (!m_open || patchesPerRow <= 0 || patchCount <= 0 || gridIndex < 0 || gridIndex >= patchCount)
            return 0;
        if (!m_strips)
            return 1; // patches are read one by one
        // The user scans the strip holding the patch and presses the button.
        if (!WaitForUser(abandon))
            return 0;
        const long first = gridIndex / patchesPerRow * patchesPerRow;
        const long last = std::min<long>(patchCount, first + patchesPerRow);
        m_first = first;
        m_strip.clear();
        for (long i = first; i < last; ++i) {
            double lab[3];
            if (!m_device->MeasurePatch(i, lab))
                return 0;
            m_strip.insert(m_strip.end(), lab, lab + 3);
        }
        return 1;
    }

    int TakeReading(long index, double* values) override
    {
        if (!m_open || !values)
            return 0;
        if (m_strips) {
            const long at = index - m_first;
            if (at < 0 || static_cast<std::size_t>(at) * 3 + 2 >= m_strip.size())
                return 0;
            for (int k = 0; k < 3; ++k)
                values[k] = m_strip[static_cast<std::size_t>(at) * 3 + k];
            return 1;
        }
        if (!WaitForUser(nullptr))
            return 0;
        return m_device->MeasurePatch(index, values) ? 1 : 0;
    }

    int UserResponded(int* answer) override
    {
        const bool pressed = m_open && m_device->TakeButtonPress();
        if (pressed && answer)
            *answer = 1;
        return pressed ? 1 : 0;
    }

private:
    // Waits in short slices until the button, a stop or the abandon flag.
    bool WaitForUser(volatile int* abandon)
    {
        int result = 0;
        while ((result = m_device->WaitForButton(m_hStopEvent, abandon, std::chrono::milliseconds(100))) == 0) {
        }
        return result > 0;
    }

    int m_model;
    IIrisetDevice* m_device;
    bool m_open = false;
    bool m_strips = true;
    long m_first = 0;
    std::vector<double> m_strip;
};

} // namespace

extern "C" __attribute__((visibility("default"))) CHaldenIrisetBase* CreateIrisetHandler(int model, IIrisetDevice* device)
{
    if (model != kIrisetModelStandard && model != kIrisetModelUv)
        return nullptr;
    return new CHandler(model, device);
}

extern "C" __attribute__((visibility("default"))) void KillIriset()
{
    // Nothing of the instrument support outlives the handlers.
}
