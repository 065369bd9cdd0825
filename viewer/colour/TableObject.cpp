/*
 * Holds colour entries on an n-dimensional grid as packed samples, and converts, copies,
 * interpolates and extrapolates them. Writes run from grid coordinates through IndexOf to
 * EncodeEntry, which scales each channel by kind and sample type before StoreRaw; reads go back
 * through RawSample and DecodeScale. Interpolation of entries up to 16 channels wide bypasses that
 * path and reads the bytes directly with precomputed scales. The samples and the validity bits are
 * separate state: encoding an entry also marks its point valid, so operations that must keep gaps
 * save or copy the mask themselves. Allocation failures surface as exceptions from the constructor
 * and mostly as status 2 elsewhere.
 */
#include "viewer/colour/TableObject.h"

#include "viewer/colour/ColorSpace.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <new>

namespace {

// Reciprocals of the factors in EncodeScale, so each pair must change together: 100 is stored as
// 100 * 2.55 = 255 in 8 bits, and 255 * kLabL8Decode gives 100 again.
constexpr double kLabL8Decode = 0.3921568627450981;      // 100 / 255
constexpr double kLabL16Decode = 0.001525902189669642;   // 100 / 65535
constexpr double kLabLS16Decode = 0.003051850947599719;  // 100 / 32767
constexpr double kL32Decode = 4.656612875245797e-08;     // 100 / 2^31 - 1
constexpr double kAb32Decode = 9.313225746154785e-10;    // 1 / 2^30

// Bytes per sample, or 0 for an unknown type. Such a table has an empty sample buffer, so callers
// test for 0 before they touch storage.
std::size_t SampleSize(std::int32_t type)
{
    switch (type) {
    case TableObject::kUInt8: return 1;
    case TableObject::kUInt16:
    case TableObject::kInt16: return 2;
    case TableObject::kInt32:
    case TableObject::kFloat: return 4;
    case TableObject::kDouble: return 8;
    default: return 0;
    }
}

// Kinds whose values are scaled so that 1.0 lands on the largest value of the integer sample type,
// for instance 255 in 8 bits.
bool IsNormalisedKind(std::int32_t kind)
{
    return kind == 1 || kind == 3 || kind == 6 || kind == 8 || kind == 9;
}

// Kinds 4 and 5 carry three colour channels; the rest of an entry is unused.
std::int32_t ScaledChannels(std::int32_t kind, std::int32_t channels)
{
    return (kind == 4 || kind == 5) ? std::min(channels, 3) : channels;
}

// Turns a value into sample units without rounding or limiting it; the integer conversion follows
// in StoreRaw. DecodeScale has the same branch structure, and a new kind or type needs a matching
// branch in both.
double EncodeScale(std::int32_t kind, std::int32_t type, int ch, double v)
{
    // Floating-point samples hold the value itself, whatever the kind.
    if (type == TableObject::kFloat || type == TableObject::kDouble)
        return v;
    // Kind 5 shares the 32-bit scales of kind 4, which leaves only the 8- and 16-bit types for the
    // kind 5 block below. Unsigned types shift channels 1 and up by 128 to hold negative values: 0
    // is stored as 128 in 8 bits and as 128 * 256 = 32768 in 16.
    if (kind == 4 || (kind == 5 && type == TableObject::kInt32)) {
        switch (type) {
        case TableObject::kUInt8: return ch == 0 ? v * 2.55 : v + 128.0;
        case TableObject::kUInt16: return ch == 0 ? v * 655.35 : (v + 128.0) * 256.0;
        case TableObject::kInt16: return ch == 0 ? v * 327.67 : v * 256.0;
        default: return ch == 0 ? v * 21474836.47 : v * 1073741824.0;
        }
    }
    if (kind == 5) {
        switch (type) {
        // 255 / 360 in full: the hue 180 has to land on 128.
        case TableObject::kUInt8: return ch == 0 ? v * 2.55 : ch == 1 ? v : v * (255.0 / 360.0);
        // The factor for the third channel is 65535 / 360, and the signed case below uses 32767 /
        // 360, so 360 reaches the top of the range in both.
        case TableObject::kUInt16: return ch == 0 ? v * 655.35 : ch == 1 ? v * 256.0 : v * 182.04166666666;
        default: return ch == 0 ? v * 327.67 : ch == 1 ? v * 256.0 : v * 91.0194;
        }
    }
    if (IsNormalisedKind(kind)) {
        switch (type) {
        case TableObject::kUInt8: return v * 255.0;
        case TableObject::kUInt16: return v * 65535.0;
        case TableObject::kInt16: return v * 32767.0;
        default: return v * 2147483647.0;
        }
    }
    return v;
}

// Maps a stored sample back to a value. Each branch has to remain of the form v * scale + offset,
// because InterpolateMultilinear derives both numbers from the results for 0 and 1 and uses them
// for all samples.
double DecodeScale(std::int32_t kind, std::int32_t type, int ch, double v)
{
    if (type == TableObject::kFloat || type == TableObject::kDouble)
        return v;
    if (kind == 4 || (kind == 5 && type == TableObject::kInt32)) {
        switch (type) {
        case TableObject::kUInt8: return ch == 0 ? v * kLabL8Decode : v - 128.0;
        case TableObject::kUInt16: return ch == 0 ? v * kLabL16Decode : v / 256.0 - 128.0;
        case TableObject::kInt16: return ch == 0 ? v * kLabLS16Decode : v / 256.0;
        default: return ch == 0 ? v * kL32Decode : v * kAb32Decode;
        }
    }
    if (kind == 5) {
        switch (type) {
        // The 8-bit step of the third channel is 360 / 256, which takes the stored 128 back to
        // exactly 128 * 1.40625 = 180.
        case TableObject::kUInt8: return ch == 0 ? v * kLabL8Decode : ch == 1 ? v : v * 1.40625;
        case TableObject::kUInt16: return ch == 0 ? v * kLabL16Decode : ch == 1 ? v / 256.0 : v * 0.00549324788281;
        default: return ch == 0 ? v * kLabLS16Decode : ch == 1 ? v / 256.0 : v * 0.0109867;
        }
    }
    if (IsNormalisedKind(kind)) {
        switch (type) {
        case TableObject::kUInt8: return v * 0.00392156862745098;
        case TableObject::kUInt16: return v * 1.525902189669642e-05;
        case TableObject::kInt16: return v * 3.051850947599719e-05;
        default: return v * 4.656612875245797e-10;
        }
    }
    return v;
}

// The weighted sum of the grid corners around a point, reading the samples
// straight from storage: decoding is v * scale + offset per channel, which
// gives the decoder's values exactly.
struct CornerWalk
{
    std::size_t axes;
    const std::int32_t* sizes;
    // Lower corner of the cell per axis. It can be negative or past the end for points outside the
    // grid.
    const std::int64_t* low;
    const double* fraction;
    // Distance between neighbours on an axis, counted in grid points; AddCorner multiplies by
    // channels and sample size to get bytes.
    const std::int64_t* stride;
    std::int32_t channels;
    // Channels that hold stored data; those from here up to channels count as 0.
    std::int32_t scaled;
    const double* scale;
    const double* offset;
};

// Adds one corner to the running sum. T must match the table's sample type, since it sets both the
// byte offset and how the bytes are read, and index must already lie within the grid.
template <typename T>
void AddCorner(const CornerWalk& w, const std::uint8_t* samples, std::int64_t index, double weight, double* entry)
{
    const std::uint8_t* p = samples + std::size_t(index) * std::size_t(w.channels) * sizeof(T);
    for (std::int32_t ch = 0; ch < w.scaled; ++ch) {
        T v;
        // The buffer is a plain byte array, so copying avoids reading a T through a pointer of the
        // wrong type.
        std::memcpy(&v, p + std::size_t(ch) * sizeof(T), sizeof(T));
        entry[ch] += weight * (double(v) * w.scale[ch] + w.offset[ch]);
    }
    for (std::int32_t ch = w.scaled; ch < w.channels; ++ch)
        entry[ch] += weight * 0.0;
}

// Visits the 2^axes corners of a cell, bit i of k choosing the upper corner on axis i. With two
// axes, k = 2 means lower on axis 0 and upper on axis 1, with weight (1 - f0) * f1. Without axes
// there is a single corner, point 0, with weight 1.
template <typename T>
void SumCorners(const CornerWalk& w, const std::uint8_t* samples, double* entry)
{
    const std::uint32_t corners = 1u << w.axes;
    bool allInside = true;
    for (std::size_t i = 0; i < w.axes; ++i)
        allInside = allInside && w.low[i] >= 0 && w.low[i] + 1 < w.sizes[i];
    if (allInside) {
        // The usual case: no corner needs its bounds checked.
        double lowWeight[TableObject::kMaxAxes];
        std::int64_t base = 0;
        for (std::size_t i = 0; i < w.axes; ++i) {
            lowWeight[i] = 1.0 - w.fraction[i];
            base += w.low[i] * w.stride[i];
        }
        for (std::uint32_t k = 0; k < corners; ++k) {
            double weight = 1.0;
            std::int64_t index = base;
            for (std::size_t i = 0; i < w.axes; ++i)
                if ((k >> i) & 1u) {
                    weight *= w.fraction[i];
                    index += w.stride[i];
                } else {
                    weight *= lowWeight[i];
                }
            AddCorner<T>(w, samples, index, weight, entry);
        }
        return;
    }
    // Near or beyond the border, corners outside the grid are dropped and the remaining weights
    // are not rescaled, so a point far outside sums to 0.
    for (std::uint32_t k = 0; k < corners; ++k) {
        double weight = 1.0;
        std::int64_t index = 0;
        bool inside = true;
        // The loop stops at the first axis that is out of range; index and weight are then
        // incomplete, but they are used only when inside holds.
        for (std::size_t i = 0; i < w.axes && inside; ++i) {
            const bool high = (k >> i) & 1u;
            const std::int64_t c = w.low[i] + (high ? 1 : 0);
            inside = c >= 0 && c < w.sizes[i];
            index += c * w.stride[i];
            weight *= high ? w.fraction[i] : 1.0 - w.fraction[i];
        }
        if (inside)
            AddCorner<T>(w, samples, index, weight, entry);
    }
}

// Bits run from the lowest upwards: point 10 is bit 2 of byte 1. An index past the end of the mask
// reads as not valid.
bool MaskBit(const std::vector<std::uint8_t>& mask, std::int64_t index)
{
    const std::size_t byte = std::size_t(index / 8);
    return byte < mask.size() && (mask[byte] & (1u << (index % 8))) != 0;
}

}  // namespace

TableObject::TableObject(std::int32_t kind, std::int32_t inputSpace, std::int32_t sampleType,
                         std::int32_t channels, std::int32_t axes, const std::int32_t* axisSizes)
    : m_kind(kind), m_inputSpace(inputSpace), m_sampleType(sampleType), m_channels(channels), m_axes(axes)
{
    // An empty table keeps the given kind, type and axis count but has no sizes, points or
    // samples. m_axes can therefore differ from m_axisSizes.size(), and the grid loops go by the
    // latter.
    if (channels == 0 || axisSizes == nullptr || inputSpace == 0)
        return;
    // Sizes come from files: anything that cannot be held is refused as
    // memory that cannot be had, before a byte is allocated.
    if (channels < 0 || axes < 0 || axes > kMaxAxes)
        throw std::bad_alloc();
    std::int64_t points = 1;
    for (std::int32_t i = 0; i < axes; ++i) {
        if (axisSizes[i] < 1)
            throw std::bad_alloc();
        points *= axisSizes[i];
        // Checking after each factor keeps the product within 64 bits: both operands are at most
        // 2^31 - 1 when they are multiplied.
        if (points > std::numeric_limits<std::int32_t>::max())
            throw std::bad_alloc();
    }
    const std::int64_t samples = points * channels;
    if (samples > std::numeric_limits<std::int32_t>::max())
        throw std::bad_alloc();
    m_axisSizes.assign(axisSizes, axisSizes + axes);
    m_points = std::int32_t(points);
    m_samples.assign(std::size_t(samples) * SampleSize(sampleType), 0);
    // One byte more than points / 8 covers a partial last byte, such as 10 points in 2 bytes. New
    // points start out valid with all sample bytes 0.
    m_validMask.assign(std::size_t(points / 8 + 1), 0xFF);
}

TableObject::~TableObject() = default;

// Replaces samples and validity but leaves m_axisSizes alone. The total is formed in 64 bits so
// that an excessive count is seen before anything is allocated.
void TableObject::AllocateEntries(std::int32_t points)
{
    const std::int64_t samples = std::int64_t(points) * m_channels;
    if (points < 0 || m_channels < 0 || samples > std::numeric_limits<std::int32_t>::max())
        throw std::bad_alloc();
    m_points = points;
    m_samples.assign(std::size_t(samples) * SampleSize(m_sampleType), 0);
    m_validMask.assign(std::size_t(points / 8 + 1), 0xFF);
}

// Folds coordinates into a row-major index, last axis fastest: on a 3 x 4 grid, (2, 1) gives 2 * 4
// + 1 = 9. Only the combined result is checked, so (0, 5) also passes and means the same point as
// (1, 1). Callers that need each axis in range must test that themselves, as the interpolation
// does.
std::int64_t TableObject::IndexOf(const std::int32_t* coordinates) const
{
    // Coordinates may be any int32 values, and the sum of their products over several axes can
    // exceed 64 bits; the wider type keeps the range test below meaningful.
    __int128 index = 0;
    __int128 stride = 1;
    for (std::size_t i = m_axisSizes.size(); i-- > 0;) {
        index += stride * coordinates[i];
        stride *= m_axisSizes[i];
    }
    if (index < 0 || index >= m_points)
        return -1;
    return std::int64_t(index);
}

// Takes a sample number, which is point * channels + channel, and does not check it. Callers keep
// it in range and rule out unknown sample types.
double TableObject::RawSample(std::int64_t sample) const
{
    const std::uint8_t* p = m_samples.data() + std::size_t(sample) * SampleSize(m_sampleType);
    switch (m_sampleType) {
    case kUInt8: return *p;
    case kUInt16: { std::uint16_t v; std::memcpy(&v, p, 2); return v; }
    case kInt16: { std::int16_t v; std::memcpy(&v, p, 2); return v; }
    case kInt32: { std::int32_t v; std::memcpy(&v, p, 4); return v; }
    case kFloat: { float v; std::memcpy(&v, p, 4); return v; }
    case kDouble: { double v; std::memcpy(&v, p, 8); return v; }
    default: return 0.0;
    }
}

// Expects a value already in sample units, as EncodeScale returns it, and has the same
// precondition on the sample number as RawSample.
void TableObject::StoreRaw(std::int64_t sample, double value)
{
    std::uint8_t* p = m_samples.data() + std::size_t(sample) * SampleSize(m_sampleType);
    switch (m_sampleType) {
    case kUInt8: *p = std::uint8_t(ToUInt8(value)); break;
    case kUInt16: { const std::uint16_t v = std::uint16_t(ToUInt16(value)); std::memcpy(p, &v, 2); break; }
    case kInt16: { const std::int16_t v = std::int16_t(ToInt16(value)); std::memcpy(p, &v, 2); break; }
    case kInt32: { const std::int32_t v = ToInt32(value); std::memcpy(p, &v, 4); break; }
    case kFloat: { const float v = float(value); std::memcpy(p, &v, 4); break; }
    case kDouble: std::memcpy(p, &value, 8); break;
    default: break;
    }
}

// Zeroes the stored bytes, which need not decode to 0: in an 8-bit table of kind 4, channel 1 then
// reads as 0 - 128 = -128. Validity is left as it was.
int TableObject::ClearSamples()
{
    if (SampleSize(m_sampleType) != 0)
        std::fill(m_samples.begin(), m_samples.end(), std::uint8_t(0));
    return 0;
}

// Clears only the validity bits; the old samples remain and DecodeEntry still returns them.
int TableObject::MarkAllMissing()
{
    std::fill(m_validMask.begin(), m_validMask.end(), std::uint8_t(0));
    return 0;
}

// Goes through EncodeEntry, so points that were missing become valid too.
int TableObject::FillAll(const double* entry)
{
    for (std::int32_t p = 0; p < m_points; ++p)
        EncodeEntry(p, entry);
    return 0;
}

std::int32_t TableObject::GetFirstAxisSize() const
{
    return m_axisSizes.empty() ? 0 : m_axisSizes[0];
}

// Number of points in one step along the first axis, for example 4 * 5 = 20 for sizes 3, 4, 5.
// With fewer than two axes the result is 1.
std::int32_t TableObject::GetSliceSize() const
{
    std::int32_t size = 1;
    for (std::size_t i = 1; i < m_axisSizes.size(); ++i)
        size *= m_axisSizes[i];
    return size;
}

// Sizes 2, 3, 4, 5 give 3, 4, 5. With fewer than three axes the output is left untouched, so the
// caller has to preset it.
void TableObject::GetLastThreeAxisSizes(int, std::int32_t* sizes) const
{
    const std::size_t n = m_axisSizes.size();
    if (n < 3)
        return;
    for (std::size_t i = 0; i < 3; ++i)
        sizes[i] = m_axisSizes[n - 3 + i];
}

bool TableObject::IsMissing(std::int32_t index) const
{
    return !MaskBit(m_validMask, index);
}

void TableObject::MarkMissing(std::int32_t index)
{
    if (index >= 0 && std::size_t(index / 8) < m_validMask.size())
        m_validMask[std::size_t(index / 8)] &= std::uint8_t(~(1u << (index % 8)));
}

void TableObject::EncodeEntry(std::int32_t index, const double* entry)
{
    if (index < 0 || index >= m_points || SampleSize(m_sampleType) == 0)
        return;
    // Writing an entry makes its point valid. TransformChannels and CloneAsType put the earlier
    // gaps back after their loops for this reason.
    m_validMask[std::size_t(index / 8)] |= std::uint8_t(1u << (index % 8));
    const std::int64_t first = std::int64_t(index) * m_channels;
    const std::int32_t scaled = ScaledChannels(m_kind, m_channels);
    // Kinds 4 and 5 read at most three values from entry, and the stored bytes of further channels
    // keep their contents.
    for (std::int32_t ch = 0; ch < scaled; ++ch)
        StoreRaw(first + ch, EncodeScale(m_kind, m_sampleType, ch, entry[ch]));
}

// Does not look at validity: a missing point yields whatever its samples hold. On a refused index
// or unknown sample type entry is unchanged, otherwise all m_channels values are written.
void TableObject::DecodeEntry(std::int32_t index, double* entry) const
{
    if (index < 0 || index >= m_points || SampleSize(m_sampleType) == 0)
        return;
    const std::int64_t first = std::int64_t(index) * m_channels;
    const std::int32_t scaled = ScaledChannels(m_kind, m_channels);
    for (std::int32_t ch = 0; ch < m_channels; ++ch)
        entry[ch] = ch < scaled ? DecodeScale(m_kind, m_sampleType, ch, RawSample(first + ch)) : 0.0;
}

// Decodes values that are already in sample units but do not come from storage. It differs from
// DecodeEntry in two ways: kind 5 passes through unscaled, and channels beyond the third of kind 4
// are copied instead of set to 0.
void TableObject::DecodeValues(const double* raw, double* entry) const
{
    const bool copy = m_kind == 5 || (m_kind != 4 && !IsNormalisedKind(m_kind));
    const std::int32_t scaled = ScaledChannels(m_kind, m_channels);
    for (std::int32_t ch = 0; ch < m_channels; ++ch)
        entry[ch] = copy || ch >= scaled ? raw[ch] : DecodeScale(m_kind, m_sampleType, ch, raw[ch]);
}

int TableObject::SetEntryAt(const double* entry, const std::int32_t* coordinates)
{
    const std::int64_t index = IndexOf(coordinates);
    if (index < 0)
        return 23;
    EncodeEntry(std::int32_t(index), entry);
    return 0;
}

int TableObject::GetEntryAt(double* entry, const std::int32_t* coordinates) const
{
    const std::int64_t index = IndexOf(coordinates);
    if (index < 0)
        return 23;
    DecodeEntry(std::int32_t(index), entry);
    return 0;
}

bool TableObject::IsMissingAt(const std::int32_t* coordinates) const
{
    return IsMissingInMask(coordinates, m_validMask);
}

// Tests against a mask given by the caller, which lets FillMissing consult the state from before
// it began. Coordinates without an index count as missing.
bool TableObject::IsMissingInMask(const std::int32_t* coordinates, const std::vector<std::uint8_t>& mask) const
{
    const std::int64_t index = IndexOf(coordinates);
    return index < 0 || !MaskBit(mask, index);
}

// Inverse of IndexOf, with the results scaled to 0 ... 1. On a 3 x 5 grid, index 8 leaves 8 % 5 =
// 3 on the last axis, 3 / 4 = 0.75, and 8 / 5 = 1 on the first, 1 / 2 = 0.5.
int TableObject::IndexToCoordinates(double* coordinates, std::int32_t index) const
{
    if (index < 0 || index >= m_points)
        return 1;
    std::int64_t rest = index;
    for (std::size_t i = m_axisSizes.size(); i-- > 0;) {
        const std::int32_t size = m_axisSizes[i];
        // A one-point axis has its only point at 0.
        coordinates[i] = size > 1 ? double(rest % size) / (size - 1.0) : 0.0;
        rest /= size;
    }
    return 0;
}

int TableObject::GetGridCoordinates(std::unique_ptr<double[]>& out) const
{
    const std::size_t axes = m_axisSizes.size();
    // Coordinates of one point are adjacent, in index order. The extra element keeps the request
    // above zero when there are no points or axes.
    std::unique_ptr<double[]> coordinates(new (std::nothrow) double[std::size_t(m_points) * axes + 1]);
    if (!coordinates)
        return 2;
    for (std::int32_t p = 0; p < m_points; ++p)
        IndexToCoordinates(coordinates.get() + std::size_t(p) * axes, p);
    // Assigned only on success, so a failed allocation leaves the caller's array in place.
    out = std::move(coordinates);
    return 0;
}

bool TableObject::SameGrid(const TableObject& other) const
{
    return m_inputSpace == other.m_inputSpace && m_axes == other.m_axes && m_axisSizes == other.m_axisSizes;
}

// Input spaces 3 and 4 are treated as one space with its components in opposite order;
// ToInputCoordinates does the reversal.
bool TableObject::IsReversedInputPair(const TableObject& other) const
{
    return (m_inputSpace == 3 && other.m_inputSpace == 4) || (m_inputSpace == 4 && other.m_inputSpace == 3);
}

bool TableObject::InputSpacesDiffer(const TableObject& other) const
{
    return m_inputSpace != other.m_inputSpace && !IsReversedInputPair(other);
}

// Copies by point index, decoding with this table's scale and encoding with the target's, which
// changes the sample type but does not convert colours between kinds. Missing points are copied as
// well and become valid in the target; CopyValidityTo can restore the gaps afterwards.
int TableObject::CopyTo(TableObject& target) const
{
    if (InputSpacesDiffer(target))
        return 6;
    // The reversed pair names one space: equal axis sizes are one grid.
    const bool sameGrid = SameGrid(target)
        || (IsReversedInputPair(target) && m_axes == target.m_axes && m_axisSizes == target.m_axisSizes);
    if (!sameGrid)
        return 4;
    std::vector<double> entry;
    try {
        // Sized for the wider table and zeroed, so surplus target channels receive 0 and surplus
        // source channels are ignored.
        entry.assign(std::size_t(std::max(m_channels, target.m_channels)) + 1, 0.0);
    } catch (const std::bad_alloc&) {
        return 2;
    }
    for (std::int32_t p = 0; p < m_points; ++p) {
        DecodeEntry(p, entry.data());
        target.EncodeEntry(p, entry.data());
    }
    return 0;
}

int TableObject::CopyToChecked(TableObject* target) const
{
    return target == nullptr ? 21 : CopyTo(*target);
}

// Copies whole mask bytes up to the shorter mask. It compares no grids, so the bits match up only
// when both tables number their points alike.
int TableObject::CopyValidityTo(TableObject& other) const
{
    std::copy_n(m_validMask.begin(), std::min(m_validMask.size(), other.m_validMask.size()),
                other.m_validMask.begin());
    return 0;
}

int TableObject::CloneAsType(std::unique_ptr<TableObject>& out, std::int32_t sampleType) const
{
    // Releases what out held, so out must not own this table. If creating the clone fails, out
    // stays null.
    out.reset();
    std::unique_ptr<TableObject> clone;
    try {
        clone = std::make_unique<TableObject>(m_kind, m_inputSpace, sampleType, m_channels, m_axes,
                                              m_axisSizes.empty() ? nullptr : m_axisSizes.data());
    } catch (const std::bad_alloc&) {
        return 2;
    }
    // The status is passed on, but out receives the clone whatever it is.
    const int status = CopyTo(*clone);
    // The copy marks every point valid; the clone keeps this table's gaps.
    CopyValidityTo(*clone);
    out = std::move(clone);
    return status;
}

// Gives a table on the same axes with its own kind, type and channel count. No entries are copied:
// the points start valid with zero bytes.
int TableObject::CreateLike(std::unique_ptr<TableObject>& out, std::int32_t kind, std::int32_t sampleType,
                            std::int32_t channels) const
{
    out.reset();
    try {
        out = std::make_unique<TableObject>(kind, m_inputSpace, sampleType, channels, m_axes,
                                            m_axisSizes.empty() ? nullptr : m_axisSizes.data());
    } catch (const std::bad_alloc&) {
        return 2;
    }
    return 0;
}

// Dispatches on the stored type so that a derived class can override a single one. kInt16 has no
// entry here and yields status 1.
int TableObject::Interpolate(const double* input, double* entry) const
{
    switch (m_sampleType) {
    case kDouble: return InterpolateDouble(input, entry);
    case kFloat: return InterpolateFloat(input, entry);
    case kInt32: return InterpolateInt32(input, entry);
    case kUInt16: return InterpolateUInt16(input, entry);
    case kUInt8: return InterpolateUInt8(input, entry);
    default: return 1;
    }
}

// These five run the same code, which reads samples by m_sampleType; calling one of them directly
// does not select how the bytes are interpreted.
int TableObject::InterpolateDouble(const double* input, double* entry) const { return InterpolateMultilinear(input, entry); }
int TableObject::InterpolateFloat(const double* input, double* entry) const { return InterpolateMultilinear(input, entry); }
int TableObject::InterpolateInt32(const double* input, double* entry) const { return InterpolateMultilinear(input, entry); }
int TableObject::InterpolateUInt16(const double* input, double* entry) const { return InterpolateMultilinear(input, entry); }
int TableObject::InterpolateUInt8(const double* input, double* entry) const { return InterpolateMultilinear(input, entry); }

// Finds the cell around input, whose coordinates run 0 ... 1 per axis, and sums its corners by
// weight. Validity is not consulted, so missing points contribute their stored samples; call
// FillMissing first where that matters. entry is cleared only after the input checks, so an error
// status leaves it as it was.
int TableObject::InterpolateMultilinear(const double* input, double* entry) const
{
    const std::size_t axes = m_axisSizes.size();
    if (axes > std::size_t(kMaxAxes))
        return 4;
    // Per-axis work fits on the stack; only wide entries need the heap.
    std::int64_t low[kMaxAxes];
    double fraction[kMaxAxes];
    std::int32_t corner[kMaxAxes];
    constexpr std::int32_t kLocalChannels = 16;
    double local[kLocalChannels];
    std::vector<double> wide;
    double* value = local;
    if (m_channels > kLocalChannels) {
        try {
            wide.resize(std::size_t(m_channels));
        } catch (const std::bad_alloc&) {
            return 2;
        }
        value = wide.data();
    }
    for (std::size_t i = 0; i < axes; ++i) {
        if (std::isnan(input[i]))
            return 4;
        const std::int32_t size = m_axisSizes[i];
        // Far outside the grid every corner is outside too; the bound keeps
        // the truncation defined.
        const double position = std::clamp((size - 1) * input[i], -4.0e9, 4.0e9);
        low[i] = std::int64_t(std::trunc(position));
        // The last grid point belongs to the cell before it, which gives both corners a place in
        // the grid. With size 5 and input 1.0, position 4 becomes low 3 and fraction 1. Input 1.05
        // becomes low 3 and fraction 1.2, which extrapolates with weights -0.2 and 1.2. A
        // one-point axis gets low -1 and fraction 1, so only its single point counts.
        if (low[i] == size - 1)
            low[i] = size - 2;
        fraction[i] = position - double(low[i]);
    }
    for (std::int32_t ch = 0; ch < m_channels; ++ch)
        entry[ch] = 0.0;
    // The direct path needs real samples and room in the fixed scale arrays. Wider entries go
    // through GetEntryAt below and give the same weighted sum.
    if (m_points > 0 && m_channels <= kLocalChannels && SampleSize(m_sampleType) != 0) {
        std::int64_t stride[kMaxAxes];
        std::int64_t step = 1;
        for (std::size_t i = axes; i-- > 0;) {
            // Sizes 3, 4, 5 give strides 20, 5, 1, the numbering IndexOf uses.
            stride[i] = step;
            step *= m_axisSizes[i];
        }
        double scale[kLocalChannels], offset[kLocalChannels];
        const std::int32_t scaled = ScaledChannels(m_kind, m_channels);
        for (std::int32_t ch = 0; ch < scaled; ++ch) {
            // Decoding 0 yields the offset, and the step from 0 to 1 yields the scale: for kind 4
            // in 8 bits, channel 1 has offset -128 and scale -127 + 128 = 1.
            offset[ch] = DecodeScale(m_kind, m_sampleType, ch, 0.0);
            scale[ch] = DecodeScale(m_kind, m_sampleType, ch, 1.0) - offset[ch];
        }
        const CornerWalk walk{axes, m_axisSizes.data(), low, fraction, stride, m_channels, scaled, scale, offset};
        const std::uint8_t* samples = m_samples.data();
        switch (m_sampleType) {
        case kUInt8: SumCorners<std::uint8_t>(walk, samples, entry); break;
        case kUInt16: SumCorners<std::uint16_t>(walk, samples, entry); break;
        case kInt16: SumCorners<std::int16_t>(walk, samples, entry); break;
        case kInt32: SumCorners<std::int32_t>(walk, samples, entry); break;
        case kFloat: SumCorners<float>(walk, samples, entry); break;
        default: SumCorners<double>(walk, samples, entry); break;
        }
        return 0;
    }
    const std::uint32_t corners = 1u << axes;
    for (std::uint32_t k = 0; k < corners; ++k) {
        double weight = 1.0;
        bool inside = true;
        for (std::size_t i = 0; i < axes && inside; ++i) {
            const bool high = (k >> i) & 1u;
            const std::int64_t c = low[i] + (high ? 1 : 0);
            // Each axis is checked here because IndexOf would accept a coordinate that runs over
            // into the next row.
            inside = c >= 0 && c < m_axisSizes[i];
            corner[i] = std::int32_t(c);
            weight *= high ? fraction[i] : 1.0 - fraction[i];
        }
        if (!inside || GetEntryAt(value, corner) != 0)
            continue;
        for (std::int32_t ch = 0; ch < m_channels; ++ch)
            entry[ch] += weight * value[ch];
    }
    return 0;
}

// Reports stored sample units, not decoded values, and includes missing points. RemapChannels
// works on decoded values, so for scaled integer tables these limits cannot be passed to it
// unconverted.
void TableObject::GetValueRange(const std::uint16_t* flags, double& minimum, double& maximum) const
{
    minimum = std::numeric_limits<double>::infinity();
    maximum = -std::numeric_limits<double>::infinity();
    if (SampleSize(m_sampleType) != 0) {
        for (std::int32_t p = 0; p < m_points; ++p)
            for (std::int32_t ch = 0; ch < m_channels; ++ch) {
                if (flags[ch] == 0)
                    continue;
                const double v = RawSample(std::int64_t(p) * m_channels + ch);
                // The argument order matters: a NaN sample fails both comparisons, and the earlier
                // limit is kept.
                minimum = std::min(minimum, v);
                maximum = std::max(maximum, v);
            }
    }
    // Still inverted means no sample was counted, and the range becomes 0 ... 0.
    if (minimum > maximum)
        minimum = maximum = 0.0;
}

// Linear map on decoded values taking a to c and b to d: with 0, 100, 10, 60 the slope is 0.5 and
// 40 becomes 30. Values outside a ... b continue along the line. a and b must differ, since their
// difference is the divisor.
int TableObject::RemapChannels(const std::uint16_t* flags, double a, double b, double c, double d)
{
    const double slope = (d - c) / (b - a);
    return TransformChannels(flags, [&](double v) { return c + slope * (v - a); });
}

int TableObject::OffsetChannels(const std::uint16_t* flags, double x)
{
    return TransformChannels(flags, [x](double v) { return v + x; });
}

int TableObject::TransformChannels(const std::uint16_t* flags, const std::function<double(double)>& f)
{
    std::vector<double> entry;
    std::vector<std::uint8_t> mask;
    try {
        // All memory is obtained before the first write, so status 2 means the table is unchanged.
        entry.resize(std::size_t(m_channels) + 1);
        mask = m_validMask;
    } catch (const std::bad_alloc&) {
        return 2;
    }
    for (std::int32_t p = 0; p < m_points; ++p) {
        DecodeEntry(p, entry.data());
        for (std::int32_t ch = 0; ch < m_channels; ++ch)
            if (flags[ch] != 0)
                entry[std::size_t(ch)] = f(entry[std::size_t(ch)]);
        // Excluded channels are decoded and encoded again as well. For kinds 4 and 5, flags beyond
        // the third channel have no effect, because those channels are not stored.
        EncodeEntry(p, entry.data());
    }
    // Changing values does not give missing points a value.
    m_validMask = std::move(mask);
    return 0;
}

namespace {

// Scales channel 0 from 0 ... 100 and the next two from -128 ... 127 to 0 ... 1; 0 on the latter
// becomes 128 / 255, about 0.502. Further values are copied unchanged.
void NormaliseLab(const double* in, double* out, std::size_t count)
{
    std::copy_n(in, count, out);
    if (count > 0)
        out[0] = in[0] / 100.0;
    for (std::size_t i = 1; i < std::min<std::size_t>(count, 3); ++i)
        out[i] = (in[i] + 128.0) / 255.0;
}

}  // namespace

void TableObject::NormaliseInput(const double* point, double* out) const
{
    // An empty table keeps whatever axis count it was given, even a negative one, which must not
    // turn into a huge unsigned length.
    const std::size_t axes = std::size_t(std::max(m_axes, 0));
    if (m_inputSpace == 2)
        NormaliseLab(point, out, axes);
    else
        std::copy_n(point, axes, out);
}

// The scaling follows the kind of the other table, while this table's axis count sets the length.
// Reversal comes first, so channel 0 in the scaling is the first component after reordering.
void TableObject::ToInputCoordinates(const double* point, double* out, const TableObject& other) const
{
    const std::size_t axes = std::size_t(std::max(m_axes, 0));
    // Working on a copy leaves point unmodified by the reversal and lets out be the same array.
    std::vector<double> p(point, point + axes);
    if (IsReversedInputPair(other))
        std::reverse(p.begin(), p.end());
    if (other.m_kind == 2) {
        for (std::size_t i = 0; i < axes; ++i)
            out[i] = p[i] * 0.3921568627450981;
    } else if (other.m_kind == 4) {
        NormaliseLab(p.data(), out, axes);
    } else {
        std::copy(p.begin(), p.end(), out);
    }
}

// Extrapolates each missing point along every axis from points with lower coordinates, then
// averages the estimates by closeness. Points without a usable axis stay missing.
int TableObject::FillMissing()
{
    const std::size_t axes = m_axisSizes.size();
    std::vector<std::uint8_t> mask;
    std::vector<std::int32_t> coordinates, probe;
    std::vector<double> weights, estimates, atN, atM, result;
    const std::size_t channels = std::size_t(std::max(m_channels, 0));
    try {
        // The search uses this snapshot, so points filled during the run do not serve as the
        // nearest valid point for later ones.
        mask = m_validMask;
        coordinates.resize(axes);
        probe.resize(axes);
        weights.resize(axes);
        estimates.resize(axes * channels);
        atN.resize(channels + 1);
        atM.resize(channels + 1);
        result.resize(channels + 1);
    } catch (const std::bad_alloc&) {
        return 2;
    }
    for (std::int32_t p = 0; p < m_points; ++p) {
        if (MaskBit(mask, p))
            continue;
        std::int64_t rest = p;
        for (std::size_t i = axes; i-- > 0;) {
            coordinates[i] = std::int32_t(rest % m_axisSizes[i]);
            rest /= m_axisSizes[i];
        }
        double sum = 0.0;
        for (std::size_t j = 0; j < axes; ++j) {
            weights[j] = 0.0;
            const std::int32_t c = coordinates[j];
            probe = coordinates;
            std::int32_t n = c - 1;
            for (; n >= 0; --n) {
                probe[j] = n;
                if (!IsMissingInMask(probe.data(), mask))
                    break;
            }
            // n is -1 when nothing valid was found. At 0 there is no lower point to take a slope
            // from, so the axis is skipped with weight 0.
            if (n <= 0)
                continue;
            weights[j] = 1.0 / double(c - n);
            // m lies as far below n as the gap lies above it, limited to the edge. For c = 5 and n
            // = 3, m = 1 and t = 1 - 2 / -2 = 2, so the estimate is 2 * atN - atM. For n = 2, m is
            // held at 0 and t = 1 + 3 / 2 = 2.5.
            const std::int32_t m = std::max(2 * n - c, 0);
            const double t = 1.0 - double(c - n) / double(m - n);
            // probe still points at n, where the search stopped; it moves to m only after this
            // read.
            GetEntryAt(atN.data(), probe.data());
            probe[j] = m;
            GetEntryAt(atM.data(), probe.data());
            for (std::size_t ch = 0; ch < channels; ++ch)
                estimates[j * channels + ch] = t * atN[ch] + (1.0 - t) * atM[ch];
            sum += weights[j];
        }
        if (sum <= 0.0)
            continue;
        std::fill(result.begin(), result.end(), 0.0);
        // Distances 1 and 2 on two axes weigh 1 and 0.5, so the estimates count 2/3 and 1/3.
        // Skipped axes may hold estimates from an earlier point, which their zero weight cancels
        // for finite values.
        for (std::size_t j = 0; j < axes; ++j)
            for (std::size_t ch = 0; ch < channels; ++ch)
                result[ch] += weights[j] / sum * estimates[j * channels + ch];
        // Storing the result also sets the point's bit in m_validMask, so it no longer counts as
        // missing once the run is over.
        SetEntryAt(result.data(), coordinates.data());
    }
    return 0;
}
