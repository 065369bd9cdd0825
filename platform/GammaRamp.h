#pragma once
// Video-card gamma ramps. A backend reads and writes the ramp of the output
// that shows an area of the screen: XRandR's CRTC gamma on the X server, or
// a simulated card (any ramp size, optionally refusing writes) for tests and
// machines without a display. Callers work with 3 x 256 16-bit entries (red,
// green, blue); ramps of other sizes are resampled by linear interpolation
// both ways. A write counts as refused when the backend reports an error or
// the ramp read back differs from what was written by more than resampling
// explains.

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <tuple>
#include <vector>

// An area of the screen in virtual-screen pixels; empty: the first output.
struct RampArea
{
    int x = 0, y = 0, width = 0, height = 0;
    bool Empty() const { return width <= 0 || height <= 0; }
};

class CGammaRampBackend
{
public:
    virtual ~CGammaRampBackend() = default;
    // Entries per channel of the ramp of the output showing most of area;
    // 0 when there is none.
    virtual int RampSize(const RampArea& area) = 0;
    // 3 x RampSize entries, red first.
    virtual bool ReadRamp(const RampArea& area, std::vector<std::uint16_t>& ramp) = 0;
    // Exactly 3 x RampSize entries; false when refused.
    virtual bool WriteRamp(const RampArea& area, const std::vector<std::uint16_t>& ramp) = 0;
    // Bits per pixel of the screen.
    virtual int Depth() = 0;
};

// The backend ramps go through (XRandR unless another was set).
std::shared_ptr<CGammaRampBackend> GetGammaRampBackend();
// Replaces it; null brings back XRandR.
void SetGammaRampBackend(std::shared_ptr<CGammaRampBackend> backend);
// XRandR on the named X display (empty: the display of $DISPLAY).
std::shared_ptr<CGammaRampBackend> MakeXRandrRampBackend(const std::string& display = {});
// The setting that picks the display simulator: a simulated card (kept
// while the setting stays on, so what was written is read back) or XRandR.
void UseSimulatedRampBackend(bool simulated);

// A video card of our own: one ramp per area, starting at identity.
class CSimulatedRampBackend : public CGammaRampBackend
{
public:
    explicit CSimulatedRampBackend(int size = 256, int depth = 24);
    int RampSize(const RampArea& area) override;
    bool ReadRamp(const RampArea& area, std::vector<std::uint16_t>& ramp) override;
    bool WriteRamp(const RampArea& area, const std::vector<std::uint16_t>& ramp) override;
    int Depth() override { return m_depth; }
    // Refused writes leave the ramp as it was.
    void SetRefuseWrites(bool refuse);
    // Counts accepted writes (tests check that nothing was written).
    int WriteCount() const;

private:
    std::vector<std::uint16_t>& RampOf(const RampArea& area);
    mutable std::mutex m_mutex;
    const int m_size;
    const int m_depth;
    bool m_refuse = false;
    int m_writes = 0;
    std::map<std::tuple<int, int, int, int>, std::vector<std::uint16_t>> m_ramps;
};

// Per-channel linear resampling of a 3 x inSize ramp to 3 x outSize.
std::vector<std::uint16_t> ResampleRamp(const std::vector<std::uint16_t>& ramp, int inSize, int outSize);

// The 256-entry ramp of the output showing area.
bool ReadRamp256(CGammaRampBackend& backend, const RampArea& area, std::uint16_t* ramp768);
// Writes and reads back; false when refused.
bool WriteRamp256(CGammaRampBackend& backend, const RampArea& area, const std::uint16_t* ramp768);
