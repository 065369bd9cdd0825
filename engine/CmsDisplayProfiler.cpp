/*
 * Holds one display profiling session: the calibration targets, the patch readings, and the model
 * and ramp worked out from them. The profiler, its patch sets and their patches share one State,
 * whose mutex guards what they read and change there. A caller sets targets, stores a reading in
 * each primary patch and runs ComputeCalibration; after that the ramp and the build input can be
 * fetched. A new primary reading or InitOptions drops the model, and those calls fail again until
 * the next computation. GetDisplayBuildInput gives a profile build its own copy of the state.
 */
#include "engine/CmsDisplayProfiler.h"

#include "engine/CmsError.h"
#include "engine/CmsWhitePoints.h"

#include <cmath>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <optional>

namespace cms {

namespace {

using namespace display;

// The profiler's state, shared with the patch sets and patches it hands out
// (they may outlive the profiler object).
struct State
{
    // Guards the fields below. Patches and the profiler may be used from different threads, and a
    // reset reassigns the reading vectors that Slot points into.
    std::mutex mutex;
    ToneTarget tone;
    WhiteTarget white;
    std::vector<Reading> primary = std::vector<Reading>(std::size_t(kPrimaryCount));
    std::vector<Reading> secondary = std::vector<Reading>(std::size_t(kSecondaryCount));
    // Doubles as the sign that ramp holds a result: GetCalibrationRamp and Snapshot test model
    // before they touch ramp.
    std::optional<DisplayModel> model; // set by ComputeCalibration
    std::array<std::uint16_t, kRampSize> ramp{};
    double whiteLuminance = -1, blackLuminance = -1;
    Reading whiteReading; // through the ramp above
    double gamutValue = 40;
    std::uint32_t version = 0x04000000;

    // The caller holds the mutex, except in the constructor, where nobody else has the State yet.
    // ramp and version keep their values: ramp cannot be fetched while model is empty, and the ICC
    // version outlives InitOptions. Patches already handed out stay usable and find their slots
    // empty.
    void ResetLocked()
    {
        tone = ToneTarget{};
        white = WhiteTarget{};
        // A default WhiteTarget names preset 2 but has x and y at 0, so the preset's chromaticity
        // has to be filled in here.
        const DisplayWhitePreset p = GetDisplayWhitePreset(2);
        white.kelvin = p.kelvin;
        white.x = p.x;
        white.y = p.y;
        primary.assign(std::size_t(kPrimaryCount), Reading{});
        secondary.assign(std::size_t(kSecondaryCount), Reading{});
        model.reset();
        whiteLuminance = blackLuminance = -1;
        whiteReading = Reading{};
        gamutValue = 40;
    }
};

// Widens each 8-bit code to the full 16-bit range: 255 * 257 = 65535 and 128 * 257 = 32896. The
// words lie two bytes apart in channels, in the machine's byte order.
ColorValue RgbValue(const std::array<std::uint8_t, 3>& code)
{
    ColorValue v{};
    v.kind = 0;
    for (int c = 0; c < 3; ++c) {
        const std::uint16_t w = std::uint16_t(code[std::size_t(c)] * 257);
        std::memcpy(v.channels + 2 * c, &w, 2);
    }
    return v;
}

// Keeps no reading of its own, just the place of one in the shared State. Two patches made for the
// same index of the same set therefore see each other's readings.
class DisplayPatch final : public CmsSingleInterface<IDisplayPatch, IID_IDisplayPatch>
{
public:
    DisplayPatch(std::shared_ptr<State> state, bool secondary, int index)
        : m_state(std::move(state)), m_secondary(secondary), m_index(index)
    {
    }

    HRESULT GetSourceColorSpace(std::uint32_t* space) override
    {
        if (!space)
            return E_POINTER;
        *space = CmsSignature::RGB;
        return S_OK;
    }
    HRESULT GetSourceColor(ColorValue* color) override
    {
        if (!color)
            return E_POINTER;
        // No lock is needed, because the colour follows from the patch's constant set and index
        // and not from the State.
        const auto& codes = m_secondary ? SecondaryCodes() : PrimaryCodes();
        *color = RgbValue(codes[std::size_t(m_index)]);
        return S_OK;
    }
    HRESULT GetMeasureColorSpace(std::uint32_t* space) override
    {
        if (!space)
            return E_POINTER;
        *space = CmsSignature::Yxy;
        return S_OK;
    }
    HRESULT GetMeasuredColor(ColorValue* color) override
    {
        if (!color)
            return E_POINTER;
        std::lock_guard lock(m_state->mutex);
        const Reading& r = Slot();
        if (!r.present)
            return CmsFail(E_FAIL, "the patch has no reading");
        // Clears the whole value first, so that the bytes beyond the three doubles do not carry
        // over what the caller had there.
        std::memset(color, 0, sizeof *color);
        color->kind = ColorKind::YxyDouble;
        const double v[3] = {r.Y, r.x, r.y};
        std::memcpy(color->channels, v, sizeof v);
        return S_OK;
    }
    HRESULT SetMeasuredColor(const ColorValue* color) override
    {
        if (!color)
            return E_POINTER;
        if (color->kind != ColorKind::YxyDouble)
            return CmsFail(E_INVALIDARG, "a display reading is Y, x, y (kind 10), not kind " +
                                             std::to_string(color->kind));
        double v[3];
        std::memcpy(v, color->channels, sizeof v);
        // All three numbers are checked before the slot is touched, so a refused reading leaves
        // the earlier one in place. Only finiteness is asked for: noise on a deep black can give
        // odd values, which XyzFromReading deals with.
        for (double e : v)
            if (!std::isfinite(e))
                return CmsFail(E_INVALIDARG, "the reading holds a value that is not a finite number");
        std::lock_guard lock(m_state->mutex);
        // A secondary reading leaves the model standing, since ComputeCalibration fits to the
        // primary set alone.
        Reading& r = Slot();
        r.present = true;
        r.Y = v[0];
        r.x = v[1];
        r.y = v[2];
        // A new primary reading makes the computed calibration stale.
        if (!m_secondary)
            m_state->model.reset();
        return S_OK;
    }

private:
    // The caller must hold the mutex for as long as it uses the reference. The index needs no
    // check here: GetPatch has tested it, and both vectors keep their fixed sizes through a reset.
    Reading& Slot() { return (m_secondary ? m_state->secondary : m_state->primary)[std::size_t(m_index)]; }

    std::shared_ptr<State> m_state;
    const bool m_secondary;
    const int m_index;
};

// Makes a new patch object on each request and remembers none of them; what lasts is the State
// they share.
class DisplayPatchSet final : public CmsSingleInterface<IDisplayPatchSet, IID_IDisplayPatchSet>
{
public:
    DisplayPatchSet(std::shared_ptr<State> state, bool secondary) : m_state(std::move(state)), m_secondary(secondary)
    {
    }

    HRESULT Reserved3() override { return E_NOTIMPL; }
    HRESULT GetPatch(std::int32_t index, IDisplayPatch** out) override
    {
        if (!out)
            return E_POINTER;
        *out = nullptr;
        // The bound comes from GetCount, so it follows the set: for the primary set index 32 is
        // the last one accepted and 33 is refused. *out is already null when that happens.
        std::int32_t n = 0;
        GetCount(&n);
        if (index < 0 || index >= n)
            return CmsFail(E_INVALIDARG, "patch " + std::to_string(index) + " outside 0 to " + std::to_string(n - 1));
        auto* p = new (std::nothrow) DisplayPatch(m_state, m_secondary, index);
        if (!p)
            return E_OUTOFMEMORY;
        *out = p;
        return S_OK;
    }
    HRESULT GetCount(std::int32_t* count) override
    {
        if (!count)
            return E_POINTER;
        *count = m_secondary ? kSecondaryCount : kPrimaryCount;
        return S_OK;
    }

private:
    std::shared_ptr<State> m_state;
    const bool m_secondary;
};

// The setters check their arguments before they change anything, so a refused call leaves the
// former setting in force.
class DisplayProfiler final : public CmsInterfaceMap<CmsInterfaceEntry<ICmsDisplayProfile, IID_ICmsDisplayProfile>,
                                                      CmsInterfaceEntry<IProfileParameters, IID_IProfileParameters>>
{
public:
    explicit DisplayProfiler(std::uint32_t version) : m_state(std::make_shared<State>())
    {
        // Runs without the lock, as the State has not been shared yet. The version is set
        // separately because a reset does not touch it.
        m_state->ResetLocked();
        m_state->version = version;
    }

    bool Snapshot(DisplayBuildInput* out, std::string* why)
    {
        // Everything is copied under one lock, so no setter can change a field halfway through.
        // Without a model, out stays as it was.
        std::lock_guard lock(m_state->mutex);
        if (!m_state->model) {
            *why = "the display's calibration has not been computed from its readings";
            return false;
        }
        out->tone = m_state->tone;
        out->white = m_state->white;
        out->primary = m_state->primary;
        out->secondary = m_state->secondary;
        out->model = *m_state->model;
        out->ramp = m_state->ramp;
        out->whiteLuminance = m_state->whiteLuminance;
        out->blackLuminance = m_state->blackLuminance;
        out->whiteReading = m_state->whiteReading;
        out->gamutValue = m_state->gamutValue;
        out->version = m_state->version;
        return true;
    }

    // ---- ICmsDisplayProfile
    HRESULT InitOptions(std::int32_t options) override
    {
        // Both accepted values lead to the same full reset, which also discards all readings.
        if (options != 0 && options != 1)
            return CmsFail(E_INVALIDARG, "unknown display profiler options " + std::to_string(options));
        std::lock_guard lock(m_state->mutex);
        m_state->ResetLocked();
        return S_OK;
    }

    HRESULT SetGamma(const double* rgb) override
    {
        if (!rgb)
            return E_POINTER;
        for (int c = 0; c < 3; ++c)
            if (!std::isfinite(rgb[c]) || rgb[c] < 0.1 || rgb[c] > 10.0)
                return CmsFail(E_INVALIDARG, "a target gamma lies outside 0.1 to 10");
        std::lock_guard lock(m_state->mutex);
        // Starting from a fresh ToneTarget drops a custom curve set earlier; otherwise its custom
        // flag would outlive the new gammas.
        m_state->tone = ToneTarget{};
        for (int c = 0; c < 3; ++c)
            m_state->tone.gamma[c] = rgb[c];
        return S_OK;
    }

    HRESULT GetGamma(double* rgb) override
    {
        if (!rgb)
            return E_POINTER;
        std::lock_guard lock(m_state->mutex);
        // A custom curve has no gamma per channel, so 1.0 is reported for all three. The answer
        // alone does not tell it from a target gamma of 1.
        for (int c = 0; c < 3; ++c)
            rgb[c] = m_state->tone.custom ? 1.0 : m_state->tone.gamma[c];
        return S_OK;
    }

    HRESULT SetGammaCurve(std::int32_t count, const double* points) override
    {
        // Built in a local first, so that a curve MakeCustom refuses does not disturb the current
        // target.
        ToneTarget t;
        std::string why;
        if (!ToneTarget::MakeCustom(points, count, &t, &why))
            return CmsFail(E_INVALIDARG, why);
        std::lock_guard lock(m_state->mutex);
        m_state->tone = std::move(t);
        return S_OK;
    }

    HRESULT Reserved7() override { return E_NOTIMPL; }
    HRESULT Reserved8() override { return E_NOTIMPL; }
    HRESULT Reserved9() override { return E_NOTIMPL; }
    HRESULT Reserved10() override { return E_NOTIMPL; }
    HRESULT Reserved11() override { return E_NOTIMPL; }

    HRESULT SetWhitePointYxy(const double* yxy) override
    {
        if (!yxy)
            return E_POINTER;
        // The luminance yxy[0] has to be finite but is not kept; the target is a chromaticity.
        const double x = yxy[1], y = yxy[2];
        if (!std::isfinite(yxy[0]) || !std::isfinite(x) || !std::isfinite(y))
            return CmsFail(E_INVALIDARG, "the target white holds a value that is not a finite number");
        std::lock_guard lock(m_state->mutex);
        // Exactly 0, 0 is the request for the display's native white. It must be caught before the
        // range check below, which would refuse it.
        if (x == 0 && y == 0) {
            m_state->white = WhiteTarget{WhiteTarget::Native, 0, 0, 0, 0};
            return S_OK;
        }
        // For example 0.3127, 0.3290 sums to 0.6417 and passes, while 0.6, 0.4 reaches 1 and is
        // refused.
        if (!(x > 0) || !(y > 0) || !(x + y < 1))
            return CmsFail(E_INVALIDARG, "the target white x " + std::to_string(x) + ", y " + std::to_string(y) +
                                             " is no chromaticity (x, y > 0 and x + y < 1)");
        m_state->white = WhiteTarget{WhiteTarget::Xy, 0, 0, x, y};
        return S_OK;
    }

    HRESULT GetWhitePoint(std::uint32_t* mode, double* yxy) override
    {
        if (!mode || !yxy)
            return E_POINTER;
        std::lock_guard lock(m_state->mutex);
        const WhiteTarget& w = m_state->white;
        *mode = std::uint32_t(w.mode);
        // A nominal luminance, the same for every target, since none is stored.
        yxy[0] = 100.0;
        yxy[1] = w.x;
        yxy[2] = w.y;
        // A native white is known once there is a model. Until then 0, 0 is returned, which
        // SetWhitePointYxy takes as native again, so the pair can be passed back unchanged.
        if (w.mode == WhiteTarget::Native) {
            yxy[1] = yxy[2] = 0;
            if (m_state->model)
                TargetChromaticity(w, *m_state->model, &yxy[1], &yxy[2]);
        }
        return S_OK;
    }

    HRESULT SetWhitePointPreset(std::int32_t preset) override
    {
        // An unknown preset is not an error: -1 or 9 quietly becomes preset 2.
        if (preset < 0 || preset > 8)
            preset = 2;
        const DisplayWhitePreset p = GetDisplayWhitePreset(preset);
        std::lock_guard lock(m_state->mutex);
        m_state->white = WhiteTarget{WhiteTarget::Preset, preset, p.kelvin, p.x, p.y};
        return S_OK;
    }

    HRESULT SetWhitePointKelvin(std::int32_t kelvin) override
    {
        if (kelvin < 1 || kelvin > 20000)
            return CmsFail(E_INVALIDARG, "a white temperature lies within 1 to 20000 K, not " +
                                             std::to_string(kelvin));
        std::lock_guard lock(m_state->mutex);
        WhiteTarget& w = m_state->white;
        // After SetWhitePointYxy with 0.30, 0.32, a call with 6500 keeps 0.30, 0.32 as the target
        // and merely makes GetWhitePointKelvin answer 6500. From a native or preset white the
        // chromaticity is instead worked out from the temperature below.
        if (w.mode == WhiteTarget::Xy || w.mode == WhiteTarget::Kelvin) {
            // The chromaticity stays the target; the temperature is what is reported.
            w.mode = WhiteTarget::Kelvin;
            w.kelvin = kelvin;
            return S_OK;
        }
        double x = 0, y = 0;
        if (!ChromaticityFromKelvin(unsigned(kelvin), &x, &y))
            return CmsFail(E_INVALIDARG, "no chromaticity is known for " + std::to_string(kelvin) + " K");
        w = WhiteTarget{WhiteTarget::Kelvin, 0, kelvin, x, y};
        return S_OK;
    }

    HRESULT GetPrimaryPatchSet(ICmsUnknown** out) override { return MakeSet(false, out); }
    HRESULT GetSecondaryPatchSet(ICmsUnknown** out) override { return MakeSet(true, out); }

    // Works on copies taken under the lock and releases it for the fit and the ramp, so other
    // calls need not wait for the numerics. Results are stored at the end, and a failure on the
    // way leaves the former model and ramp in place.
    HRESULT ComputeCalibration() override
    {
        std::vector<Reading> primary;
        ToneTarget tone;
        WhiteTarget white;
        {
            std::lock_guard lock(m_state->mutex);
            primary = m_state->primary;
            tone = m_state->tone;
            white = m_state->white;
        }
        int missing = 0;
        // Fit requires every primary reading to be present, so the gaps are counted here and
        // reported together.
        for (const Reading& r : primary)
            missing += !r.present;
        if (missing)
            return CmsFail(E_INVALIDARG, std::to_string(missing) + " of the " + std::to_string(kPrimaryCount) +
                                             " primary patches have no reading");
        DisplayModel model;
        std::string why;
        if (!model.Fit(primary, &why))
            return CmsFail(E_INVALIDARG, why);
        std::array<std::uint16_t, kRampSize> ramp{};
        // The white the ramp reaches is not kept, hence the null.
        if (!model.ComputeRamp(tone, white, &ramp, nullptr, &why))
            return CmsFail(E_INVALIDARG, why);
        // Computing again with the same outcome keeps the white reading. It goes when the ramp
        // differs, or when the model had been dropped in between, even if the new ramp is equal.
        std::lock_guard lock(m_state->mutex);
        // A white read through another ramp is not this calibration's.
        if (!m_state->model || m_state->ramp != ramp)
            m_state->whiteReading = Reading{};
        m_state->model = model;
        m_state->ramp = ramp;
        return S_OK;
    }

    HRESULT GetCalibrationRamp(std::uint16_t* ramp, std::int32_t count) override
    {
        if (!ramp)
            return E_POINTER;
        // Three channels of 256 entries; the copy below writes all of them, so the caller's count
        // must match exactly.
        if (count != kRampSize)
            return CmsFail(E_INVALIDARG, "the calibration ramp has 768 entries, not " + std::to_string(count));
        std::lock_guard lock(m_state->mutex);
        if (!m_state->model)
            return CmsFail(E_FAIL, "the display's calibration has not been computed from its readings");
        std::copy(m_state->ramp.begin(), m_state->ramp.end(), ramp);
        return S_OK;
    }

    HRESULT SetGamutCompression(double value) override
    {
        if (!std::isfinite(value) || value < 0 || value > 100)
            return CmsFail(E_INVALIDARG, "the gamut compression value lies within 0 to 100");
        // The ramp does not depend on this value, so the computed calibration stays valid.
        // Snapshot passes it on to the profile build.
        std::lock_guard lock(m_state->mutex);
        m_state->gamutValue = value;
        return S_OK;
    }

    HRESULT Reserved21() override { return E_NOTIMPL; }
    HRESULT Reserved22() override { return E_NOTIMPL; }
    HRESULT Reserved23() override { return E_NOTIMPL; }
    HRESULT Reserved24() override { return E_NOTIMPL; }
    HRESULT Reserved25() override { return E_NOTIMPL; }
    HRESULT Reserved26() override { return E_NOTIMPL; }

    HRESULT GetWhitePointKelvin(std::uint32_t* kelvin) override
    {
        if (!kelvin)
            return E_POINTER;
        std::lock_guard lock(m_state->mutex);
        // A native white and a bare chromaticity have no temperature and answer 0.
        const WhiteTarget& w = m_state->white;
        *kelvin = (w.mode == WhiteTarget::Preset || w.mode == WhiteTarget::Kelvin) ? std::uint32_t(w.kelvin) : 0u;
        return S_OK;
    }

    HRESULT Reserved28() override { return E_NOTIMPL; }
    HRESULT Reserved29() override { return E_NOTIMPL; }
    HRESULT Reserved30() override { return E_NOTIMPL; }
    HRESULT Reserved31() override { return E_NOTIMPL; }
    HRESULT Reserved32() override { return E_NOTIMPL; }
    HRESULT Reserved33() override { return E_NOTIMPL; }
    HRESULT Reserved34() override { return E_NOTIMPL; }
    HRESULT Reserved35() override { return E_NOTIMPL; }
    HRESULT Reserved36() override { return E_NOTIMPL; }
    HRESULT SetWhiteReading(const double* yxy) override
    {
        if (!yxy)
            return E_POINTER;
        const double Y = yxy[0], x = yxy[1], y = yxy[2];
        if (!std::isfinite(Y) || !std::isfinite(x) || !std::isfinite(y))
            return CmsFail(E_INVALIDARG, "the white reading holds a value that is not a finite number");
        // Stricter than a patch reading, which may be a noisy black: a white needs positive light
        // and a real chromaticity.
        if (!(Y > 0) || !(x > 0) || !(y > 0) || !(x + y < 1))
            return CmsFail(E_INVALIDARG, "the white reading Y " + std::to_string(Y) + ", x " + std::to_string(x) +
                                             ", y " + std::to_string(y) + " is no white a display shows");
        std::lock_guard lock(m_state->mutex);
        // The reading is taken through the ramp, so it has no meaning before there is one.
        if (!m_state->model)
            return CmsFail(E_FAIL, "the display's calibration has not been computed from its readings");
        m_state->whiteReading = Reading{true, Y, x, y};
        return S_OK;
    }

    HRESULT SetWhiteBlackLuminance(double white, double black) override
    {
        if (!std::isfinite(white) || !std::isfinite(black))
            return CmsFail(E_INVALIDARG, "a luminance is not a finite number");
        // Equal values are refused too. Unlike SetWhiteReading, this call does not ask for a
        // computed calibration.
        if (!(white > black))
            return CmsFail(E_INVALIDARG, "the white luminance " + std::to_string(white) + " is not above the black " +
                                             std::to_string(black));
        std::lock_guard lock(m_state->mutex);
        m_state->whiteLuminance = white;
        // Noise on a deep black can read below zero; no display emits less.
        m_state->blackLuminance = std::max(0.0, black);
        return S_OK;
    }

    // Both are -1 until set and again after InitOptions. A black that was set is at least 0, so -1
    // there can only mean unknown.
    HRESULT GetWhiteBlackLuminance(double* white, double* black) override
    {
        if (!white || !black)
            return E_POINTER;
        std::lock_guard lock(m_state->mutex);
        *white = m_state->whiteLuminance;
        *black = m_state->blackLuminance;
        return S_OK;
    }

    // ---- IProfileParameters
    HRESULT GetProfileVersion(std::uint32_t* version) override
    {
        if (!version)
            return E_POINTER;
        std::lock_guard lock(m_state->mutex);
        *version = m_state->version;
        return S_OK;
    }
    HRESULT SetProfileVersion(std::uint32_t version) override
    {
        // The major version is the top byte: 0x04000000 >> 24 is 4. The lower bytes are stored as
        // given, without a check.
        const std::uint32_t major = version >> 24;
        if (major != 2 && major != 4)
            return CmsFail(E_INVALIDARG, "display profiles are made in ICC version 2 or 4");
        std::lock_guard lock(m_state->mutex);
        m_state->version = version;
        return S_OK;
    }

private:
    // Each call makes a new set over the same State, so readings entered through one set show in
    // the next.
    HRESULT MakeSet(bool secondary, ICmsUnknown** out)
    {
        if (!out)
            return E_POINTER;
        *out = nullptr;
        auto* set = new (std::nothrow) DisplayPatchSet(m_state, secondary);
        if (!set)
            return E_OUTOFMEMORY;
        *out = set;
        return S_OK;
    }

    // Shared ownership keeps the readings alive for patches that outlast the profiler.
    std::shared_ptr<State> m_state;
};

} // namespace

HRESULT CreateDisplayProfiler(std::uint32_t defaultVersion, ICmsUnknown** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    // The object is handed out as ICmsDisplayProfile, the interface GetDisplayBuildInput later
    // asks for.
    auto* p = new (std::nothrow) DisplayProfiler(defaultVersion);
    if (!p)
        return E_OUTOFMEMORY;
    *out = static_cast<ICmsDisplayProfile*>(p);
    return S_OK;
}

bool GetDisplayBuildInput(ICmsUnknown* profiler, DisplayBuildInput* out, std::string* why)
{
    CmsPtr<ICmsDisplayProfile> held;
    if (FAILED(CmsQueryRequired(profiler, IID_ICmsDisplayProfile, held))) {
        *why = "the object is no display profiler";
        return false;
    }
    // Another class could implement the same interface without having a State to copy, so the
    // concrete type is checked as well. DisplayProfiler is local to this file, which is why the
    // lookup lives here.
    auto* own = dynamic_cast<DisplayProfiler*>(held.Get());
    if (!own) {
        *why = "the display profiler was not made by this engine";
        return false;
    }
    return own->Snapshot(out, why);
}

} // namespace cms
