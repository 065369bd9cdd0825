/*
 * Moves patch colours between an engine patch set and flat caller arrays, either in set order or
 * in the shuffled chart order. The functions walk the set by its own index i; the caller's
 * position comes from a permutation built by MakeOrder or applied by the scramble routines of
 * PatchShuffle. The two readers hand over their array only after every patch was read, the
 * verifier stops at the first difference, and the store reorders the caller's array in place while
 * it works.
 */
#include "core/PatchSetHelpers.h"

#include "core/ColorValue.h"
#include "core/PatchShuffle.h"

#include "engine/CmsError.h"
#include "engine/CmsText.h"

#include <memory>
#include <new>
#include <vector>

namespace {

// Both flags are needed: a scramble request has no effect where scrambling is not allowed.
bool Shuffled(BOOL a, BOOL b) { return a && b; }

// perm = 0..count-1, shuffled when asked.
bool MakeOrder(std::vector<std::int32_t>& perm, std::int32_t count, bool shuffled)
{
    // The resize can throw; turning that into false lets the callers report it as an HRESULT with
    // a reason.
    try {
        perm.resize(std::size_t(count));
    } catch (...) {
        return false;
    }
    // The shuffle only swaps entries, so the identity must be in place first. Unshuffled, perm[i]
    // == i and the callers need no second code path.
    for (std::int32_t i = 0; i < count; ++i)
        perm[std::size_t(i)] = i;
    if (shuffled)
        ShufflePatches(perm.data(), count);
    return true;
}

HRESULT BadCount(std::int32_t n)
{
    return CmsFail(E_FAIL, "a patch set of " + std::to_string(n) + " patches: at most " +
                               std::to_string(kMaxPatchSetCount) + " expected");
}

HRESULT NoMemory(std::int32_t n) { return CmsFail(E_FAIL, "out of memory for " + std::to_string(n) + " patches"); }

HRESULT NoPatch(std::int32_t i) { return CmsFail(E_FAIL, "the patch set gave no patch " + std::to_string(i)); }

// The number of doubles per patch in the value array. Spaces other than CMYK and Clr5 to Clr8
// count as three channels.
int ValueChannels(std::uint32_t space)
{
    using namespace CmsSignature;
    if (space == CMYK)
        return 4;
    if (space == Clr5 || space == Clr6 || space == Clr7 || space == Clr8)
        return ColorSpaceChannelCount(space);
    return 3;
}

} // namespace

// On failure after the argument check, *count is 0 and *colors is null. firstSpace is optional and
// is written from patch 0 only, so an empty set leaves it untouched.
HRESULT ReadPatchSetColors(ICmsPatchSet* set, std::int32_t* count, std::uint32_t* firstSpace, ColorValue** colors,
                           BOOL scrambled, BOOL scrambleAllowed)
{
    CmsClearLastError();
    if (!set || !count || !colors)
        return CmsFail(E_FAIL, set ? "nowhere to put the patch colours" : "no patch set given");
    *count = 0;
    *colors = nullptr;
    std::int32_t n = 0;
    HRESULT hr = set->GetCount(&n);
    if (FAILED(hr))
        return hr;
    // Checked before the allocation, because a negative count would turn into a huge size_t.
    if (n < 0 || n > kMaxPatchSetCount)
        return BadCount(n);
    // An empty set still gets one element, so success always returns a pointer to free. The
    // unique_ptr frees the array on each early return below.
    std::unique_ptr<ColorValue[]> array(new (std::nothrow) ColorValue[std::size_t(n ? n : 1)]());
    std::vector<std::int32_t> perm;
    if (!array || !MakeOrder(perm, n, Shuffled(scrambled, scrambleAllowed)))
        return NoMemory(n);
    for (std::int32_t i = 0; i < n; ++i) {
        CmsPtr<ICmsPatch> patch;
        hr = set->GetPatch(i, patch.Out());
        // An engine success without an object counts as a failure here, since patch is
        // dereferenced next.
        if (SUCCEEDED(hr) && !patch)
            hr = NoPatch(i);
        if (SUCCEEDED(hr) && i == 0 && firstSpace)
            hr = patch->GetColorSpace(firstSpace);
        // Patch i is written to its caller position. With perm = {2, 0, 1}, patch 0 lands in
        // element 2.
        if (SUCCEEDED(hr))
            hr = patch->GetSourceColor(&array[std::size_t(perm[std::size_t(i)])]);
        if (FAILED(hr))
            return hr;
    }
    *count = n;
    *colors = array.release();
    return S_OK;
}

// Flattens each patch to a fixed number of doubles, chosen from the set's source space and not
// from the single colours. The array is filled in set order and reordered at the end.
HRESULT ReadPatchSetValues(ICmsPatchSet* set, std::int32_t* count, std::uint32_t* firstSpace, double** values,
                           BOOL scrambled, BOOL scrambleAllowed)
{
    CmsClearLastError();
    if (!set || !count || !values)
        return CmsFail(E_FAIL, set ? "nowhere to put the patch values" : "no patch set given");
    *count = 0;
    *values = nullptr;
    std::int32_t n = 0;
    HRESULT hr = set->GetCount(&n);
    if (FAILED(hr))
        return hr;
    std::uint32_t space = 0;
    hr = set->GetSourceColorSpace(&space);
    if (FAILED(hr))
        return hr;
    if (n < 0 || n > kMaxPatchSetCount)
        return BadCount(n);
    const int channels = ValueChannels(space);
    // The zero fill matters: a colour with fewer channels than the set's space leaves its
    // remaining doubles at 0. At the largest count a CMYK set takes 1048576 * 4 doubles, or 32
    // MiB.
    std::unique_ptr<double[]> array(new (std::nothrow) double[std::size_t(n ? n : 1) * std::size_t(channels)]());
    if (!array)
        return NoMemory(n);
    for (std::int32_t i = 0; i < n; ++i) {
        CmsPtr<ICmsPatch> patch;
        hr = set->GetPatch(i, patch.Out());
        if (SUCCEEDED(hr) && !patch)
            hr = NoPatch(i);
        if (SUCCEEDED(hr) && i == 0 && firstSpace)
            hr = patch->GetColorSpace(firstSpace);
        ColorValue c{};
        if (SUCCEEDED(hr))
            hr = patch->GetSourceColor(&c);
        if (FAILED(hr))
            return hr;
        double* out = &array[std::size_t(i) * std::size_t(channels)];
        // The colour's own kind decides the scaling, while channels limits how much is written. A
        // CMYK colour in a three-channel set loses its fourth value instead of running into the
        // next patch.
        switch (c.kind) {
        case ColorKind::Rgb16:
        case ColorKind::Cmy16:
            // A set whose space asks for more channels than the kind has
            // keeps zeros there.
            for (int k = 0; k < 3 && k < channels; ++k)
                out[k] = ColorValueGet16(c, k) / 65535.0;
            break;
        // 16-bit values scale by 65535, so 65535 gives 1.0 and 13107 gives 0.2.
        case ColorKind::Cmyk16:
            for (int k = 0; k < 4 && k < channels; ++k)
                out[k] = ColorValueGet16(c, k) / 65535.0;
            break;
        // Copied without scaling, unlike the integer kinds.
        case ColorKind::RgbDouble:
            for (int k = 0; k < 3 && k < channels; ++k)
                out[k] = ColorValueGetDouble(c, k);
            break;
        // Byte channels, read directly: 255 gives 1.0 and 51 gives 0.2.
        case 13:
        case 14:
        case 15:
        case 16:
            for (int k = 0; k < channels; ++k)
                out[k] = c.channels[k] / 255.0;
            break;
        default:
            return CmsFail(E_FAIL, "patch " + std::to_string(i) + " has a colour of kind " + std::to_string(c.kind) +
                                       ", not device values");
        }
    }
    // ScramblePatchValues moves record i to perm[i], the same rule ReadPatchSetColors applies
    // while reading.
    if (Shuffled(scrambled, scrambleAllowed))
        ScramblePatchValues(array.get(), n, channels);
    *count = n;
    *values = array.release();
    return S_OK;
}

// S_OK means that count, colour space and every colour agree. Patch numbers in the messages are
// set indexes, not positions in expected.
HRESULT VerifyPatchSetColors(ICmsPatchSet* set, std::int32_t count, std::uint32_t space, const ColorValue* expected,
                             double tolerance, BOOL scrambled, BOOL scrambleAllowed)
{
    CmsClearLastError();
    // A null expected is accepted for a count of zero, where no element is read.
    if (!set || (!expected && count > 0))
        return CmsFail(E_FAIL, set ? "no expected colours given" : "no patch set given");
    std::int32_t n = 0;
    HRESULT hr = set->GetCount(&n);
    if (FAILED(hr))
        return hr;
    if (n < 0 || n > kMaxPatchSetCount)
        return BadCount(n);
    // The counts must agree before the loop, because perm reaches every index below n and expected
    // holds only count entries.
    if (n != count)
        return CmsFail(E_FAIL, "the patch set has " + std::to_string(n) + " patches, " + std::to_string(count) +
                                   " expected");
    std::vector<std::int32_t> perm;
    if (!MakeOrder(perm, n, Shuffled(scrambled, scrambleAllowed)))
        return NoMemory(n);
    for (std::int32_t i = 0; i < n; ++i) {
        CmsPtr<ICmsPatch> patch;
        hr = set->GetPatch(i, patch.Out());
        if (SUCCEEDED(hr) && !patch)
            hr = NoPatch(i);
        std::uint32_t patchSpace = 0;
        if (SUCCEEDED(hr))
            hr = patch->GetColorSpace(&patchSpace);
        if (FAILED(hr))
            return hr;
        // The space is compared before the colour, so a wrong space is reported as such and not as
        // a colour difference.
        if (patchSpace != space)
            return CmsFail(E_FAIL, "patch " + std::to_string(i) + " is in colour space '" +
                                       cms::SignatureText(patchSpace) + "', '" + cms::SignatureText(space) +
                                       "' expected");
        ColorValue c{};
        hr = patch->GetSourceColor(&c);
        if (FAILED(hr))
            return hr;
        if (!ColorValuesMatch(&c, &expected[perm[std::size_t(i)]], tolerance))
            return CmsFail(E_FAIL, "patch " + std::to_string(i) + " differs from the expected colour");
    }
    return S_OK;
}

HRESULT StorePatchSetLab(ICmsPatchSet* set, std::int32_t count, double* lab, BOOL scrambled, BOOL scrambleAllowed)
{
    CmsClearLastError();
    if (!set || !lab)
        return CmsFail(E_FAIL, set ? "no Lab values given" : "no patch set given");
    std::int32_t setCount = 0;
    HRESULT hr = set->GetCount(&setCount);
    if (FAILED(hr))
        return hr;
    // Only patches that both sides have are stored; a count of zero or less is a success with
    // nothing done.
    const std::int32_t n = count < setCount ? count : setCount;
    if (n <= 0)
        return S_OK;
    const bool shuffled = Shuffled(scrambled, scrambleAllowed);
    // Puts the records in set order, so that patch i can be stored straight from lab + 3 * i.
    if (shuffled)
        UnscramblePatchValues(lab, n, 3);
    hr = S_OK;
    // An error ends the loop without returning, because the reordering below must run on that path
    // too. Patches before the failing one have already been given their values.
    for (std::int32_t i = 0; i < n && SUCCEEDED(hr); ++i) {
        CmsPtr<ICmsPatch> patch;
        hr = set->GetPatch(i, patch.Out());
        if (SUCCEEDED(hr) && !patch)
            hr = NoPatch(i);
        if (SUCCEEDED(hr))
            hr = patch->SetMeasuredLab(lab + 3 * std::size_t(i));
    }
    if (shuffled)
        ScramblePatchValues(lab, n, 3);
    return hr;
}
