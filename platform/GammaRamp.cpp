/*
 * Reads and writes the gamma ramps of video outputs through an exchangeable backend, either XRandR
 * or a simulated card kept in memory. A ramp is one vector holding the red, then the green, then
 * the blue entries, as many per channel as RampSize says. ReadRamp256 and WriteRamp256 sit on top:
 * they convert between the card's size and 256 entries, and a write is read back and compared. The
 * current backend is shared by the whole process behind a mutex.
 */
#include "platform/GammaRamp.h"
#include "platform/X11Display.h"

#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace {

// Guards the pointer below, not the work of the backend. Callers get their own shared_ptr, so one
// already in use survives being replaced.
std::mutex g_backendMutex;
std::shared_ptr<CGammaRampBackend> g_backend;

// The screen resources of a display, freed with the object.
struct ScreenResources
{
    // The "Current" call takes the configuration the server already knows, without making it probe
    // the outputs again.
    explicit ScreenResources(Display* d) : res(XRRGetScreenResourcesCurrent(d, DefaultRootWindow(d))) {}
    ~ScreenResources()
    {
        if (res)
            XRRFreeScreenResources(res);
    }
    ScreenResources(const ScreenResources&) = delete;
    ScreenResources& operator=(const ScreenResources&) = delete;
    XRRScreenResources* res;
};

// Shared pixels of two rectangles: an area at 0,0 and an output at 1600,0, both 1920 x 1080, share
// 320 x 1080 = 345600. Rectangles that merely touch give 0. The sums are done in long long so that
// position plus size cannot overflow an int.
long long Overlap(const RampArea& a, int x, int y, int w, int h)
{
    const long long left = std::max(a.x, x), right = std::min<long long>(a.x + (long long)a.width, x + (long long)w);
    const long long top = std::max(a.y, y), bottom = std::min<long long>(a.y + (long long)a.height, y + (long long)h);
    return right > left && bottom > top ? (right - left) * (bottom - top) : 0;
}

// Keeps just the display name. Each call makes its own CX11Display and looks up the CRTC afresh,
// so a changed monitor layout is picked up by the next call.
class XRandrRampBackend final : public CGammaRampBackend
{
public:
    explicit XRandrRampBackend(std::string display) : m_display(std::move(display)) {}

    // Returns 0 without a display or CRTC, which the 256-entry functions take as "no ramp here".
    int RampSize(const RampArea& area) override
    {
        CX11Display x(m_display.c_str());
        if (!x)
            return 0;
        ScreenResources r(x.Get());
        const RRCrtc crtc = Find(x.Get(), r.res, area);
        if (!crtc)
            return 0;
        int size = 0;
        WithoutXErrors(x.Get(), [&] { size = XRRGetCrtcGammaSize(x.Get(), crtc); });
        return std::max(0, size);
    }

    // ramp may be filled before the error check has its say, so its contents count only when true
    // is returned.
    bool ReadRamp(const RampArea& area, std::vector<std::uint16_t>& ramp) override
    {
        CX11Display x(m_display.c_str());
        if (!x)
            return false;
        ScreenResources r(x.Get());
        const RRCrtc crtc = Find(x.Get(), r.res, area);
        if (!crtc)
            return false;
        bool ok = false;
        const bool clean = WithoutXErrors(x.Get(), [&] {
            const int size = XRRGetCrtcGammaSize(x.Get(), crtc);
            if (size <= 0)
                return;
            XRRCrtcGamma* g = XRRGetCrtcGamma(x.Get(), crtc);
            if (!g)
                return;
            // The size was asked for separately; a ramp of another length is refused, as the three
            // copies below rely on it.
            if (g->size == size) {
                ramp.assign(std::size_t(3 * size), 0);
                std::copy(g->red, g->red + size, ramp.begin());
                std::copy(g->green, g->green + size, ramp.begin() + size);
                std::copy(g->blue, g->blue + size, ramp.begin() + 2 * size);
                ok = true;
            }
            XRRFreeGamma(g);
        });
        return clean && ok;
    }

    // Does not resample: the vector must hold exactly three times the CRTC's size, 3072 values for
    // 1024 entries.
    bool WriteRamp(const RampArea& area, const std::vector<std::uint16_t>& ramp) override
    {
        CX11Display x(m_display.c_str());
        if (!x)
            return false;
        ScreenResources r(x.Get());
        const RRCrtc crtc = Find(x.Get(), r.res, area);
        if (!crtc)
            return false;
        bool sized = false;
        const bool clean = WithoutXErrors(x.Get(), [&] {
            const int size = XRRGetCrtcGammaSize(x.Get(), crtc);
            if (size <= 0 || ramp.size() != std::size_t(3 * size))
                return;
            XRRCrtcGamma* g = XRRAllocGamma(size);
            if (!g)
                return;
            std::copy(ramp.begin(), ramp.begin() + size, g->red);
            std::copy(ramp.begin() + size, ramp.begin() + 2 * size, g->green);
            std::copy(ramp.begin() + 2 * size, ramp.end(), g->blue);
            // Gives no result of its own, so a refusal can show only as an X error, through clean;
            // sized says that the request was made at all.
            XRRSetCrtcGamma(x.Get(), crtc, g);
            XRRFreeGamma(g);
            sized = true;
        });
        return clean && sized;
    }

    int Depth() override
    {
        CX11Display x(m_display.c_str());
        return x ? DefaultDepth(x.Get(), DefaultScreen(x.Get())) : 0;
    }

private:
    std::string m_display;

    // The active CRTC showing most of area (the first active one for an
    // empty area or when none overlaps).
    static RRCrtc Find(Display* d, XRRScreenResources* res, const RampArea& area)
    {
        if (!res || res->ncrtc <= 0)
            return 0;
        RRCrtc best = 0, first = 0;
        long long bestArea = 0;
        WithoutXErrors(d, [&] {
            for (int i = 0; i < res->ncrtc; ++i) {
                XRRCrtcInfo* info = XRRGetCrtcInfo(d, res, res->crtcs[i]);
                if (!info)
                    continue;
                const bool active = info->mode != None && info->width > 0 && info->height > 0;
                if (active && !first)
                    first = res->crtcs[i];
                if (active && !area.Empty()) {
                    const long long o = Overlap(area, info->x, info->y, int(info->width), int(info->height));
                    // Strictly greater, so of two outputs showing the same part the first one
                    // listed is kept, and an output without overlap is not chosen here.
                    if (o > bestArea) {
                        bestArea = o;
                        best = res->crtcs[i];
                    }
                }
                XRRFreeCrtcInfo(info);
            }
        });
        if (best)
            return best;
        // A server without active outputs (a bare Xvfb) still has a CRTC.
        return first ? first : res->crtcs[0];
    }
};

} // namespace

// Stores the name without connecting, so a display that cannot be opened shows up only in the
// later calls.
std::shared_ptr<CGammaRampBackend> MakeXRandrRampBackend(const std::string& display)
{
    return std::make_shared<XRandrRampBackend>(display);
}

// Created on first use. After SetGammaRampBackend with null, the next call makes an XRandR backend
// again.
std::shared_ptr<CGammaRampBackend> GetGammaRampBackend()
{
    std::lock_guard<std::mutex> lock(g_backendMutex);
    if (!g_backend)
        g_backend = MakeXRandrRampBackend();
    return g_backend;
}

void SetGammaRampBackend(std::shared_ptr<CGammaRampBackend> backend)
{
    std::lock_guard<std::mutex> lock(g_backendMutex);
    g_backend = std::move(backend);
}

// A simulated backend already in place is kept, along with the ramps written to it. Switching off
// replaces only a simulated one, so another backend set by the caller stays.
void UseSimulatedRampBackend(bool simulated)
{
    std::lock_guard<std::mutex> lock(g_backendMutex);
    const bool isSimulated = dynamic_cast<CSimulatedRampBackend*>(g_backend.get()) != nullptr;
    if (simulated && !isSimulated)
        g_backend = std::make_shared<CSimulatedRampBackend>();
    else if (!simulated && isSimulated)
        g_backend = MakeXRandrRampBackend();
}

// ---- simulated card -----------------------------------------------------------

CSimulatedRampBackend::CSimulatedRampBackend(int size, int depth) : m_size(std::max(2, size)), m_depth(depth) {}

// Call with m_mutex held, as the reference points into m_ramps. The key is the exact rectangle, so
// areas that merely overlap have separate ramps. A new one starts linear: with 256 entries, entry
// 1 is 257 and entry 255 is 65535. The constructor's minimum size of 2 keeps m_size - 1 from being
// zero.
std::vector<std::uint16_t>& CSimulatedRampBackend::RampOf(const RampArea& area)
{
    auto& ramp = m_ramps[{area.x, area.y, area.width, area.height}];
    if (ramp.empty()) {
        ramp.resize(std::size_t(3 * m_size));
        for (int c = 0; c < 3; ++c)
            for (int i = 0; i < m_size; ++i)
                ramp[std::size_t(c * m_size + i)] = std::uint16_t(std::lround(65535.0 * i / (m_size - 1)));
    }
    return ramp;
}

int CSimulatedRampBackend::RampSize(const RampArea&) { return m_size; }

bool CSimulatedRampBackend::ReadRamp(const RampArea& area, std::vector<std::uint16_t>& ramp)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    ramp = RampOf(area);
    return true;
}

// Refused and wrongly sized writes change nothing and are not counted.
bool CSimulatedRampBackend::WriteRamp(const RampArea& area, const std::vector<std::uint16_t>& ramp)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_refuse || ramp.size() != std::size_t(3 * m_size))
        return false;
    RampOf(area) = ramp;
    ++m_writes;
    return true;
}

// Affects writes alone; reading goes on returning the last accepted ramp.
void CSimulatedRampBackend::SetRefuseWrites(bool refuse)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_refuse = refuse;
}

int CSimulatedRampBackend::WriteCount() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_writes;
}

// ---- resampling ----------------------------------------------------------------

std::vector<std::uint16_t> ResampleRamp(const std::vector<std::uint16_t>& ramp, int inSize, int outSize)
{
    // Unusable input still returns a vector of the requested length, filled with zeros.
    std::vector<std::uint16_t> out(std::size_t(3 * std::max(0, outSize)), 0);
    if (inSize <= 0 || outSize <= 0 || ramp.size() < std::size_t(3 * inSize))
        return out;
    for (int c = 0; c < 3; ++c) {
        const std::uint16_t* in = ramp.data() + std::size_t(c * inSize);
        for (int i = 0; i < outSize; ++i) {
            // Equal sizes are copied entry by entry, without any rounding.
            if (inSize == outSize) {
                out[std::size_t(c * outSize + i)] = in[i];
                continue;
            }
            // Maps first entry to first and last to last. From 256 to 1024, entry 1 lies at 255 /
            // 1023 = 0.249, so between 0 and 257 it becomes 64. A single output entry takes the
            // first input, which avoids dividing by zero.
            const double pos = outSize == 1 ? 0.0 : double(i) * (inSize - 1) / (outSize - 1);
            const int k = std::min(int(pos), inSize - 1);
            // At the last entry there is no right neighbour, so it is paired with itself.
            const int k1 = std::min(k + 1, inSize - 1);
            const double t = pos - k;
            out[std::size_t(c * outSize + i)] = std::uint16_t(std::lround(in[k] * (1.0 - t) + in[k1] * t));
        }
    }
    return out;
}

namespace {

// The 256 entries a ramp of size entries holds. A longer ramp that was
// made from 256 entries by linear interpolation gives them back exactly
// (within rounding) when each entry is continued from the two card entries
// just before it, which lie on the same straight piece; plain interpolation
// would cut the corners of the 256-entry ramp.
std::vector<std::uint16_t> To256(const std::vector<std::uint16_t>& raw, int size)
{
    // From 511 entries on, neighbouring positions lie at least two card entries apart, so the two
    // entries before a position belong to one straight piece. Shorter ramps lack that and are
    // interpolated.
    if (size < 2 * 255 + 1)
        return ResampleRamp(raw, size, 256);
    std::vector<std::uint16_t> out(768, 0);
    for (int c = 0; c < 3; ++c) {
        const std::uint16_t* in = raw.data() + std::size_t(c * size);
        for (int i = 0; i < 256; ++i) {
            // With 1024 entries, i = 1 lies at 1023 / 255 = 4.012: entry 4 is continued by 0.012
            // of its step from entry 3. A position that falls on a whole entry takes that entry as
            // it is.
            const double pos = double(i) * (size - 1) / 255.0;
            const int k = std::min(int(pos), size - 1);
            const double t = pos - k;
            double v = in[k];
            if (t > 1e-9 && k >= 1)
                v = in[k] + (double(in[k]) - double(in[k - 1])) * t;
            // Continuing a steep piece can run past either end of the range, so the value is
            // clamped before the conversion.
            out[std::size_t(256 * c + i)] = std::uint16_t(std::lround(std::clamp(v, 0.0, 65535.0)));
        }
    }
    return out;
}

} // namespace

// ramp768 must have room for 768 values and is left untouched on failure. The length is checked
// against the size asked for before, because To256 indexes by that size.
bool ReadRamp256(CGammaRampBackend& backend, const RampArea& area, std::uint16_t* ramp768)
{
    if (!ramp768)
        return false;
    const int size = backend.RampSize(area);
    std::vector<std::uint16_t> raw;
    if (size <= 0 || !backend.ReadRamp(area, raw) || raw.size() != std::size_t(3 * size))
        return false;
    const std::vector<std::uint16_t> ramp = To256(raw, size);
    std::copy(ramp.begin(), ramp.end(), ramp768);
    return true;
}

// ramp768 must hold 768 values. False may also come after the card was written, when reading back
// fails or differs, so the old ramp is not necessarily still in place.
bool WriteRamp256(CGammaRampBackend& backend, const RampArea& area, const std::uint16_t* ramp768)
{
    if (!ramp768)
        return false;
    const int size = backend.RampSize(area);
    if (size <= 0)
        return false;
    const std::vector<std::uint16_t> wanted(ramp768, ramp768 + 768);
    const std::vector<std::uint16_t> raw = ResampleRamp(wanted, 256, size);
    if (!backend.WriteRamp(area, raw))
        return false;
    // What the card holds now, against what the resampling alone would give.
    std::vector<std::uint16_t> back;
    if (!backend.ReadRamp(area, back) || back.size() != raw.size())
        return false;
    // Both sides go through the same conversion, so what a card with fewer entries loses by
    // resampling does not count as a difference. One step of rounding is allowed: 32769 for 32768
    // passes, 32770 does not.
    const std::vector<std::uint16_t> got = To256(back, size);
    const std::vector<std::uint16_t> expected = To256(raw, size);
    for (std::size_t i = 0; i < got.size(); ++i)
        if (std::abs(int(got[i]) - int(expected[i])) > 1)
            return false;
    return true;
}
