/*
 * Lays out patches on pages of rows and columns and produces the device value of each position.
 * Make checks the shape, copies the patch values and counts slots; BuildDeviceValues then fills
 * one pixel per slot, and BuildSeparators measures those pixels through the colour engine to
 * choose the colour between neighbours. Slots run down each column, then across, then on to the
 * next page; GetSlotPosition and GetSlotIndex convert both ways. The strip variant has its own
 * slot count and fill, adding framing rows and a coded column number. Device values must exist
 * before separators can be built.
 */
#include "printer/chart/ChartPatchSet.h"

#include "core/PatchShuffle.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <new>

namespace {

// Patch counts beyond any printable target are refused before the slot
// arithmetic can overflow.
constexpr int kMaxPatches = 1 << 22;

// One colour at both depths and for both kinds of device: rgb is used for three channels, other
// for any different channel count. In the first a high value is light, in the second it is more
// ink.
struct ColorEntry
{
    std::uint8_t rgb[3];
    std::uint16_t rgb16[3];
    std::uint8_t other[4];
    std::uint16_t other16[4];
};

// The table is indexed by the enum value, so its rows must stay in the order of ChartColor. Grey
// 40 % shows the rule: trunc(40 x 2.55) = 102, so 255 - 102 = 153 in RGB, and 39168 and 26112 in
// 16 bits.
const ColorEntry& EntryOf(ChartColor color)
{
    // The grey of p percent: t = trunc(p x 2.55); 255 - t in RGB ((255 - t) x
    // 256 in 16 bits), t in the fourth channel otherwise (t x 256).
    static const ColorEntry kTable[] = {
        {{255, 255, 255}, {65535, 65535, 65535}, {0, 0, 0, 0}, {0, 0, 0, 0}},                     // white
        {{0, 0, 0}, {0, 0, 0}, {0, 0, 0, 255}, {0, 0, 0, 65535}},                                 // black
        {{153, 153, 153}, {39168, 39168, 39168}, {0, 0, 0, 102}, {0, 0, 0, 26112}},               // cut-mark grey
        {{255, 0, 0}, {65535, 0, 0}, {0, 255, 255, 0}, {0, 65535, 65535, 0}},                     // red
        {{0, 255, 0}, {0, 65535, 0}, {255, 0, 255, 0}, {65535, 0, 65535, 0}},                     // green
        {{0, 0, 255}, {0, 0, 65535}, {255, 255, 0, 0}, {65535, 65535, 0, 0}},                     // blue
        {{0, 255, 255}, {0, 65535, 65535}, {255, 0, 0, 0}, {65535, 0, 0, 0}},                     // cyan
        {{255, 0, 255}, {65535, 0, 65535}, {0, 255, 0, 0}, {0, 65535, 0, 0}},                     // magenta
        {{255, 255, 0}, {65535, 65535, 0}, {0, 0, 255, 0}, {0, 0, 65535, 0}},                     // yellow
        {{0, 0, 255}, {0, 0, 65535}, {255, 153, 0, 0}, {65535, 39321, 0, 0}},                     // code blue
        {{127, 127, 127}, {32767, 32767, 32767}, {127, 127, 127, 0}, {32767, 32767, 32767, 0}}, // framing grey
        {{230, 230, 230}, {58880, 58880, 58880}, {0, 0, 0, 25}, {0, 0, 0, 6400}},                 // grey 10 %
        {{153, 153, 153}, {39168, 39168, 39168}, {0, 0, 0, 102}, {0, 0, 0, 26112}},               // grey 40 %
    };
    return kTable[static_cast<int>(color)];
}

// The wider values go through memcpy because out may be at any byte address.
void PutChannel(std::uint8_t* out, int bytesPerChannel, std::uint8_t v8, std::uint16_t v16)
{
    switch (bytesPerChannel) {
    case 1:
        *out = v8;
        break;
    case 2:
        std::memcpy(out, &v16, 2);
        break;
    case 4: {
        // Multiplying by 65537 repeats the 16 bits in both halves, so 65535 becomes the full
        // 4294967295 and 0x9900 becomes 0x99009900.
        const std::uint32_t v32 = static_cast<std::uint32_t>(v16) * 65537u;
        std::memcpy(out, &v32, 4);
        break;
    }
    default:
        std::memset(out, 0, static_cast<std::size_t>(bytesPerChannel));
        break;
    }
}

// The high byte of one channel of a device value (values in host order).
std::uint8_t HighByte(const std::uint8_t* channel, int bytesPerChannel)
{
    switch (bytesPerChannel) {
    case 2: {
        std::uint16_t v;
        std::memcpy(&v, channel, 2);
        return static_cast<std::uint8_t>(v >> 8);
    }
    case 4: {
        std::uint32_t v;
        std::memcpy(&v, channel, 4);
        return static_cast<std::uint8_t>(v >> 24);
    }
    default:
        return *channel;
    }
}

// The engine's 8-bit pixel format of a device value of 3 to 8 channels.
std::int32_t DeviceFormat(int channels)
{
    // Indexed by channel count; the first three entries only pad the table, since the range test
    // below keeps them from being used.
    static const std::int32_t kFormats[9] = {0, 0, 0, 0x2101, 0x0802, 0x2211, 0x2312, 0x2413, 0x2514};
    return channels >= 3 && channels <= 8 ? kFormats[channels] : 0;
}

// 8-bit Lab: L x 255 / 100, a + 128, b + 128.
void Lab8ToLab(const std::uint8_t* in, double* lab)
{
    // The full byte range maps to lightness 0..100, while the colour axes are centred on 128:
    // bytes 255, 128, 128 give Lab 100, 0, 0.
    lab[0] = in[0] * 100.0 / 255.0;
    lab[1] = in[1] - 128.0;
    lab[2] = in[2] - 128.0;
}

// The order matters: MeasureLab stores the Lab values in m_referenceLab in this order, and
// ChooseSeparator reads white at 0, black at 1 and the three hues from 2 on.
constexpr ChartColor kReferenceColors[5] = {ChartColor::White, ChartColor::Black, ChartColor::Red, ChartColor::Green,
                                            ChartColor::Blue};

} // namespace

void WriteChartColor(ChartColor color, int channels, int bytesPerChannel, std::uint8_t* out)
{
    if (out == nullptr || channels <= 0 || bytesPerChannel <= 0)
        return;
    const ColorEntry& e = EntryOf(color);
    // Channels after the fourth get zero, so black on a six-channel device is 0, 0, 0, 255, 0, 0
    // in 8 bits.
    for (int c = 0; c < channels; ++c) {
        std::uint8_t v8 = 0;
        std::uint16_t v16 = 0;
        if (channels == 3) {
            v8 = e.rgb[c];
            v16 = e.rgb16[c];
        } else if (c < 4) {
            v8 = e.other[c];
            v16 = e.other16[c];
        }
        PutChannel(out + static_cast<std::size_t>(c) * bytesPerChannel, bytesPerChannel, v8, v16);
    }
}

ChartColor OctalDigitColor(int digit)
{
    // The digit's bits act as inks: 1 is yellow, 2 magenta and 4 cyan. Their sums give the
    // mixtures, so 3 is red, 5 green and 6 blue, and 7 is black. The mask below keeps the index
    // within the table.
    static const ChartColor kDigits[8] = {ChartColor::White, ChartColor::Yellow, ChartColor::Magenta,
                                          ChartColor::Red,   ChartColor::Cyan,   ChartColor::Green,
                                          ChartColor::CodeBlue, ChartColor::Black};
    return kDigits[digit & 7];
}

// ---- construction -----------------------------------------------------------

CChartPatchSet::CChartPatchSet(int bytesPerChannel, bool columnStartMarkers, bool balanceLastPage, int rows,
                               int columns, int channels)
    : m_rows(rows), m_columns(columns), m_channels(channels), m_bytesPerChannel(bytesPerChannel),
      m_columnStartMarkers(columnStartMarkers), m_balanceLastPage(balanceLastPage)
{
}

CChartPatchSet::~CChartPatchSet() = default;

std::unique_ptr<CChartPatchSet> CChartPatchSet::Make(int bytesPerChannel, bool columnStartMarkers,
                                                     bool balanceLastPage, int rows, int columns, int channels,
                                                     const double* values, int patchCount)
{
    // With column markers a column needs a second row, since the first holds the marker and
    // CountSlots divides by rows - 1.
    if (rows < (columnStartMarkers ? 2 : 1) || columns < 1 || channels < 1 || channels > 16 || bytesPerChannel < 1 ||
        bytesPerChannel > 4)
        return nullptr;
    std::unique_ptr<CChartPatchSet> set(new (std::nothrow) CChartPatchSet(
        bytesPerChannel, columnStartMarkers, balanceLastPage, rows, columns, channels));
    if (!set || !set->Init(values, patchCount))
        return nullptr;
    return set;
}

// Copies the values, so the caller's array isn't needed afterwards. Any failure here makes Make
// return null, which means a caller never holds a set without values or a slot count.
bool CChartPatchSet::Init(const double* values, int patchCount)
{
    if (patchCount < 0 || patchCount > kMaxPatches || (patchCount > 0 && values == nullptr))
        return false;
    const std::size_t n = static_cast<std::size_t>(patchCount) * static_cast<std::size_t>(m_channels);
    // With no patches one element is still allocated, so that a null pointer can only mean that
    // memory ran out.
    m_values.reset(new (std::nothrow) double[n == 0 ? 1 : n]);
    if (!m_values)
        return false;
    if (n > 0)
        std::memcpy(m_values.get(), values, n * sizeof(double));
    m_patchCount = patchCount;
    m_slotCount = CountSlots();
    return m_slotCount >= 0;
}

int CChartPatchSet::CountSlots() const
{
    if (!m_columnStartMarkers)
        return m_patchCount;
    // One marker per column of rows - 1 patches; there is always a first column.
    const int perColumn = m_rows - 1;
    // Rounds up to whole columns. With 10 rows and 20 patches, 9 fit in a column, so (20 + 8) / 9
    // = 3 columns and 20 + 3 = 23 slots. No patches still give one slot, for the marker.
    const long long columns = std::max<long long>(1, (static_cast<long long>(m_patchCount) + perColumn - 1) / perColumn);
    const long long slots = m_patchCount + columns;
    // The sum is made in 64 bits and -1 stands for too many slots; Init turns that into a failure.
    return slots > INT_MAX ? -1 : static_cast<int>(slots);
}

// ---- slots and pages --------------------------------------------------------

int CChartPatchSet::LastPage() const
{
    const long long per = SlotsPerPage();
    if (per <= 0 || m_slotCount <= 0)
        return 0;
    // The number of pages rounded up, less one because pages count from 0: 23 slots at 10 a page
    // give 32 / 10 - 1 = 2. An empty set also has last page 0.
    return static_cast<int>((m_slotCount + per - 1) / per - 1);
}

int CChartPatchSet::GetRowsOnPage(int page) const
{
    if (!IsBalancedPage(page))
        return m_rows;
    // A balanced page spreads its remaining slots over all columns instead of filling the first
    // ones to the bottom. 23 slots in 5 columns need (23 + 4) / 5 = 5 rows.
    const long long left = m_slotCount - static_cast<long long>(LastPage()) * SlotsPerPage();
    return static_cast<int>(std::max<long long>(0, (left + m_columns - 1) / m_columns));
}

// On a balanced page the columns are either rows or rows - 1 high. Taking rows - 1 for every
// column leaves the number of columns that get one more: 23 - 4 * 5 = 3, so three columns of 5 and
// two of 4.
int CChartPatchSet::FullColumnsOnPage(int page, int rows) const
{
    const long long left = m_slotCount - static_cast<long long>(page) * SlotsPerPage();
    return static_cast<int>(left - static_cast<long long>(rows - 1) * m_columns);
}

bool CChartPatchSet::GetSlotPosition(int index, int* row, int* column) const
{
    if (index < 0 || index >= m_slotCount || row == nullptr || column == nullptr)
        return false;
    const long long per = SlotsPerPage();
    const int page = static_cast<int>(index / per);
    const int i = static_cast<int>(index % per);
    const int d = GetRowsOnPage(page);
    if (d <= 0)
        return false;
    if (IsBalancedPage(page)) {
        const int full = FullColumnsOnPage(page, d);
        // Slots past the full columns are counted in the shorter height. With 3 columns of 5 and 2
        // of 4, slot 19 is 4 past the first 15, so it lands in column 3 + 4 / 4 = 4, row 0. With
        // one row every slot is in a full column, and the d > 1 test also keeps the division from
        // being by zero.
        if (i >= d * full && d > 1) {
            *column = full + (i - d * full) / (d - 1);
            *row = (i - d * full) % (d - 1);
            return true;
        }
    }
    *column = i / d;
    *row = i % d;
    return true;
}

// The inverse of GetSlotPosition; -1 means that the position holds no slot.
int CChartPatchSet::GetSlotIndex(int page, int row, int column) const
{
    if (page < 0 || row < 0 || column < 0 || column >= m_columns || page > LastPage())
        return -1;
    const int d = GetRowsOnPage(page);
    long long index = static_cast<long long>(page) * SlotsPerPage();
    if (IsBalancedPage(page)) {
        const int full = FullColumnsOnPage(page, d);
        const int rowsHere = column < full ? d : d - 1;
        if (row >= rowsHere)
            return -1;
        // Full columns to the left count d slots each, shorter ones d - 1. For column 4, row 0 of
        // the 23-slot page this is 5 * 3 + 4 * 1 + 0 = 19.
        index += static_cast<long long>(d) * std::min(column, full) +
                 static_cast<long long>(d - 1) * std::max(column - full, 0) + row;
    } else {
        if (row >= d)
            return -1;
        index += static_cast<long long>(d) * column + row;
    }
    // A last page that isn't balanced can have empty positions after its final slot; they pass the
    // row test and are caught here.
    return index < m_slotCount ? static_cast<int>(index) : -1;
}

// ---- device values ----------------------------------------------------------

std::uint8_t* CChartPatchSet::AllocSlotBuffer() const
{
    // At least one slot is allocated, so null means failure. The bytes are not initialised and the
    // caller owns the array.
    const std::size_t bytes = static_cast<std::size_t>(std::max(m_slotCount, 1)) * static_cast<std::size_t>(PixelBytes());
    return new (std::nothrow) std::uint8_t[bytes];
}

void CChartPatchSet::WriteDeviceChannel(double v, std::uint8_t* out) const
{
    // Values outside 0..1 (or not numbers) come from bad input: clamp them.
    if (!(v > 0))
        v = 0;
    if (v > 1)
        v = 1;
    switch (m_bytesPerChannel) {
    // The cast truncates instead of rounding: 0.5 * 255 = 127.5 is stored as 127. The wider cases
    // do the same.
    case 1:
        *out = static_cast<std::uint8_t>(v * 255);
        break;
    case 2: {
        const auto w = static_cast<std::uint16_t>(v * 65535);
        std::memcpy(out, &w, 2);
        break;
    }
    // Writes four bytes, which fits because StartDeviceValues accepts no widths but 1, 2 and 4.
    default: {
        const auto w = static_cast<std::uint32_t>(v * 4294967295.0);
        std::memcpy(out, &w, 4);
        break;
    }
    }
}

std::unique_ptr<std::uint8_t[]> CChartPatchSet::StartDeviceValues()
{
    // The old values go first, so after a failed build there are none, and SlotDeviceValue returns
    // null.
    m_deviceValues.reset();
    if (m_bytesPerChannel != 1 && m_bytesPerChannel != 2 && m_bytesPerChannel != 4)
        return nullptr;
    return std::unique_ptr<std::uint8_t[]>(AllocSlotBuffer());
}

bool CChartPatchSet::BuildDeviceValues(bool scramble)
{
    std::unique_ptr<std::uint8_t[]> buffer = StartDeviceValues();
    if (!buffer)
        return false;
    // Scrambling reorders m_values itself. It has to be undone with the same count and channels
    // before returning, or a second build would start from shuffled patches; for that reason
    // nothing returns between the two calls.
    if (scramble)
        ScramblePatchValues(m_values.get(), m_patchCount, m_channels);
    const int pixel = PixelBytes();
    int next = 0;
    for (int slot = 0; slot < m_slotCount; ++slot) {
        std::uint8_t* out = buffer.get() + static_cast<std::size_t>(slot) * pixel;
        int row = 0, column = 0;
        GetSlotPosition(slot, &row, &column);
        // Markers take a slot but no patch, so next can lag behind slot. Slots left over once the
        // patches run out become white.
        if ((m_columnStartMarkers && row == 0) || next >= m_patchCount) {
            WriteChartColor(m_columnStartMarkers && row == 0 ? ChartColor::Black : ChartColor::White, m_channels,
                            m_bytesPerChannel, out);
            continue;
        }
        const double* v = m_values.get() + static_cast<std::size_t>(next) * m_channels;
        for (int c = 0; c < m_channels; ++c)
            WriteDeviceChannel(v[c], out + static_cast<std::size_t>(c) * m_bytesPerChannel);
        ++next;
    }
    if (scramble)
        UnscramblePatchValues(m_values.get(), m_patchCount, m_channels);
    m_deviceValues = std::move(buffer);
    return true;
}

// The pointer belongs to the set and stays valid until the device values are built again.
const std::uint8_t* CChartPatchSet::SlotDeviceValue(int index) const
{
    if (!m_deviceValues || index < 0 || index >= m_slotCount)
        return nullptr;
    return m_deviceValues.get() + static_cast<std::size_t>(index) * PixelBytes();
}

bool CChartPatchSet::GetPatchValue(int page, int row, int column, std::uint8_t* out) const
{
    if (out == nullptr)
        return false;
    // A position without a slot gives index -1, which SlotDeviceValue answers with null, so one
    // test covers bad positions and values not yet built. The caller still gets a white pixel to
    // draw.
    const std::uint8_t* value = SlotDeviceValue(GetSlotIndex(page, row, column));
    if (value == nullptr) {
        WriteChartColor(ChartColor::White, m_channels, m_bytesPerChannel, out);
        return false;
    }
    std::memcpy(out, value, static_cast<std::size_t>(PixelBytes()));
    return true;
}

bool CChartPatchSet::GetSeparatorValue(int page, int row, int column, std::uint8_t* out) const
{
    if (out == nullptr)
        return false;
    if (!m_separatorValues) {
        WriteChartColor(ChartColor::White, m_channels, m_bytesPerChannel, out);
        return false;
    }
    const int slot = GetSlotIndex(page, row, column);
    if (slot >= 0 && slot < m_separatorCount) {
        std::memcpy(out, m_separatorValues.get() + static_cast<std::size_t>(slot) * PixelBytes(),
                    static_cast<std::size_t>(PixelBytes()));
        return true;
    }
    // A position without a slot: black while it lies within the separators'
    // run of positions, white beyond.
    const long long position = row + (static_cast<long long>(column) + static_cast<long long>(page) * m_columns) * m_rows;
    WriteChartColor(position < m_separatorCount ? ChartColor::Black : ChartColor::White, m_channels, m_bytesPerChannel,
                    out);
    // True says that separators exist, even where this position has no slot.
    return true;
}

// ---- colour measures --------------------------------------------------------

double CChartPatchSet::LabDistance(const double* a, const double* b) const
{
    const double dl = a[0] - b[0], da = a[1] - b[1], db = a[2] - b[2];
    // Lightness weighs more than colour: a difference of 10 in L alone counts 10, while 10 in a
    // alone counts sqrt(10), about 3.2.
    return std::sqrt(dl * dl + 0.1 * da * da + 0.1 * db * db);
}

void CChartPatchSet::LabToLch(const double* lab, double* lch) const
{
    lch[0] = lab[0];
    lch[1] = std::sqrt(lab[1] * lab[1] + lab[2] * lab[2]);
    double h = std::atan2(lab[2], lab[1]);
    // atan2 gives -pi..pi; negative angles are moved up a turn so that the hue ends in degrees
    // from 0 to 360. For a = 0 and b = -10 that is 270.
    if (h < 0)
        h += 2 * M_PI;
    lch[2] = h * 57.29577951308232;
}

int CChartPatchSet::HueDifference(double h1, double h2) const
{
    auto wrap = [](double h) {
        if (!std::isfinite(h))
            return 0.0;
        h = std::fmod(h, 360.0);
        return h < 0 ? h + 360.0 : h;
    };
    // Whole degrees the short way round, 0 to 180: hues 350 and 10 differ by 340, which becomes
    // 20. A hue that isn't finite counts as 0.
    const int d = std::abs(static_cast<int>(wrap(h1) - wrap(h2)));
    return d < 180 ? d : 360 - d;
}

bool CChartPatchSet::DeviceToLab(int bytesPerChannel, int channels, const std::uint8_t* device,
                                 ICmsTranslator* engine, double* lab) const
{
    if (engine == nullptr || device == nullptr || lab == nullptr || channels < 3 || channels > 8)
        return false;
    // Eight bytes suffice because more than eight channels were refused above. The engine gets one
    // byte per channel whatever the set's depth, so finer steps don't reach the measurement.
    std::uint8_t pixel[8];
    for (int c = 0; c < channels; ++c)
        pixel[c] = HighByte(device + static_cast<std::size_t>(c) * bytesPerChannel, bytesPerChannel);
    std::uint8_t out[3] = {};
    const EngineBitmapDesc src{DeviceFormat(channels), 1, 1, channels};
    const EngineBitmapDesc dst{0x2108, 1, 1, 3};
    if (FAILED(engine->TranslateBitmap(src, static_cast<std::uint32_t>(channels), pixel, dst, 3, out, 100)))
        return false;
    Lab8ToLab(out, lab);
    return true;
}

// Returns three doubles per slot in slot order and, as a side effect, fills m_referenceLab, which
// ChooseSeparator needs. It returns null until device values have been built.
std::unique_ptr<double[]> CChartPatchSet::MeasureLab(ICmsTranslator* engine, double* whiteLab)
{
    if (engine == nullptr || !m_deviceValues)
        return nullptr;
    if (m_channels < 3 || m_channels > 8)
        return nullptr;
    const std::size_t slots = static_cast<std::size_t>(std::max(m_slotCount, 1));
    std::unique_ptr<double[]> lab(new (std::nothrow) double[slots * 3]);
    // Every slot in one call: the same conversion DeviceToLab makes pixel by
    // pixel, without a call per patch.
    std::unique_ptr<std::uint8_t[]> device(new (std::nothrow) std::uint8_t[slots * m_channels]);
    std::unique_ptr<std::uint8_t[]> lab8(new (std::nothrow) std::uint8_t[slots * 3]);
    if (!lab || !device || !lab8)
        return nullptr;
    if (m_slotCount > 0) {
        for (int slot = 0; slot < m_slotCount; ++slot)
            for (int c = 0; c < m_channels; ++c)
                device[static_cast<std::size_t>(slot) * m_channels + c] =
                    HighByte(SlotDeviceValue(slot) + static_cast<std::size_t>(c) * m_bytesPerChannel, m_bytesPerChannel);
        const EngineBitmapDesc src{DeviceFormat(m_channels), m_slotCount, 1, m_slotCount * m_channels};
        const EngineBitmapDesc dst{0x2108, m_slotCount, 1, m_slotCount * 3};
        if (FAILED(engine->TranslateBitmap(src, static_cast<std::uint32_t>(m_slotCount * m_channels), device.get(), dst,
                                           static_cast<std::uint32_t>(m_slotCount * 3), lab8.get(), 100)))
            return nullptr;
        for (std::size_t i = 0; i < static_cast<std::size_t>(m_slotCount); ++i)
            Lab8ToLab(lab8.get() + 3 * i, lab.get() + 3 * i);
    }
    // Holds one device pixel at the set's own depth; the widest that gets here is 8 channels of 4
    // bytes, 32 bytes.
    std::uint8_t pixel[64];
    for (int k = 0; k < 5; ++k) {
        WriteChartColor(kReferenceColors[k], m_channels, m_bytesPerChannel, pixel);
        if (!DeviceToLab(m_bytesPerChannel, m_channels, pixel, engine, m_referenceLab[k]))
            return nullptr;
    }
    if (whiteLab != nullptr)
        std::copy(m_referenceLab[0], m_referenceLab[0] + 3, whiteLab);
    return lab;
}

// Tries white, then black, each accepted only when far enough from both neighbours. After that the
// first of red, green and blue whose hue is clear of both wins; if none is, red stays as the
// starting choice.
void CChartPatchSet::ChooseSeparator(const double* a, const double* b, std::uint8_t* out) const
{
    const double* white = m_referenceLab[0];
    const double* black = m_referenceLab[1];
    ChartColor chosen = ChartColor::Red;
    if (LabDistance(white, a) >= m_whiteMinDeltaE && LabDistance(white, b) >= m_whiteMinDeltaE) {
        chosen = ChartColor::White;
    } else if (LabDistance(black, a) >= m_blackMinDeltaE && LabDistance(black, b) >= m_blackMinDeltaE) {
        chosen = ChartColor::Black;
    } else {
        double lchA[3], lchB[3];
        LabToLch(a, lchA);
        LabToLch(b, lchB);
        for (int k = 2; k < 5; ++k) {
            double lch[3];
            LabToLch(m_referenceLab[k], lch);
            if (HueDifference(lch[2], lchA[2]) > m_minHueAngle && HueDifference(lch[2], lchB[2]) > m_minHueAngle) {
                chosen = kReferenceColors[k];
                break;
            }
        }
    }
    WriteChartColor(chosen, m_channels, m_bytesPerChannel, out);
}

// ---- separators -------------------------------------------------------------

bool CChartPatchSet::BuildSeparators(ICmsTranslator* engine, int mode)
{
    if (engine == nullptr)
        return false;
    // Held for the call.
    const CmsPtr<ICmsTranslator> hold = CmsPtr<ICmsTranslator>::Share(engine);
    switch (mode) {
    case 1:
        return BuildContrastSeparators(engine);
    case 2:
        return BuildLimitSeparators(engine);
    default:
        return false;
    }
}

bool CChartPatchSet::BuildContrastSeparators(ICmsTranslator* engine)
{
    return BuildSeparatorsWith(engine, false);
}

bool CChartPatchSet::BuildLimitSeparators(ICmsTranslator* engine)
{
    return BuildSeparatorsWith(engine, true);
}

bool CChartPatchSet::BuildSeparatorsWith(ICmsTranslator* engine, bool limits)
{
    if (engine == nullptr)
        return false;
    // Cleared before measuring, so a failed build leaves no separators from an earlier one.
    m_separatorValues.reset();
    m_separatorCount = 0;
    double white[3] = {};
    const std::unique_ptr<double[]> lab = MeasureLab(engine, white);
    if (!lab)
        return false;
    std::unique_ptr<std::uint8_t[]> buffer(AllocSlotBuffer());
    if (!buffer)
        return false;
    const int pixel = PixelBytes();
    for (int i = 0; i < m_slotCount; ++i) {
        const double* own = lab.get() + 3 * i;
        int row = 0, column = 0;
        // The next slot is a neighbour only if it continues this column; row 0 means that it
        // starts another one.
        const bool nextInColumn = i + 1 < m_slotCount && GetSlotPosition(i + 1, &row, &column) && row != 0;
        std::uint8_t* out = buffer.get() + static_cast<std::size_t>(i) * pixel;
        if (limits) {
            // The last patch of a column has no second neighbour, so its own colour is passed
            // twice and just that one has to be told apart.
            ChooseSeparator(own, nextInColumn ? own + 3 : own, out);
            continue;
        }
        // Here the end of a column is compared with white instead.
        const double* next = nextInColumn ? own + 3 : white;
        const double g = LabDistance(own, white), h = LabDistance(own, next), m = LabDistance(white, next);
        // White needs a patch clearly darker or more coloured than white (g), strong contrast on
        // one side (h or g), and a next patch that is either exactly white or visibly different
        // from it (m). At a column's end m is 0 and h equals g, so g = 40 gives white and g = 20
        // gives black.
        const bool light = (h >= 30 || g >= 30) && (m <= 0 || m >= 4) && g >= 10;
        WriteChartColor(light ? ChartColor::White : ChartColor::Black, m_channels, m_bytesPerChannel, out);
    }
    m_separatorValues = std::move(buffer);
    m_separatorCount = m_slotCount;
    return true;
}

// ---- strip-reader set -------------------------------------------------------

CStripChartPatchSet::CStripChartPatchSet(int bytesPerChannel, int rows, int columns, int channels)
    : CChartPatchSet(bytesPerChannel, false, false, rows, columns, channels)
{
}

CStripChartPatchSet::~CStripChartPatchSet() = default;

std::unique_ptr<CStripChartPatchSet> CStripChartPatchSet::Make(int bytesPerChannel, int rows, int columns,
                                                               int channels, const double* values, int patchCount)
{
    // Five rows of each column are not patches, so six is the least that leaves room for one.
    if (rows < 6 || columns < 1 || channels < 1 || channels > 16 || bytesPerChannel < 1 || bytesPerChannel > 4)
        return nullptr;
    std::unique_ptr<CStripChartPatchSet> set(new (std::nothrow)
                                                 CStripChartPatchSet(bytesPerChannel, rows, columns, channels));
    if (!set || !set->Init(values, patchCount))
        return nullptr;
    return set;
}

int CStripChartPatchSet::CountSlots() const
{
    const int perColumn = m_rows - 5;
    const long long columns = std::max<long long>(1, (static_cast<long long>(m_patchCount) + perColumn - 1) / perColumn);
    long long slots = m_patchCount + 5 * columns;
    // Rounded up to whole columns so that the last one also gets its closing frame row. With 10
    // rows and 12 patches, 5 fit in a column: 3 columns, 12 + 15 = 27 slots, rounded to 30.
    slots = (slots + m_rows - 1) / m_rows * m_rows;
    return slots > INT_MAX ? -1 : static_cast<int>(slots);
}

// Patches keep their given order here, since the scramble flag is ignored.
bool CStripChartPatchSet::BuildDeviceValues(bool /*scramble*/)
{
    std::unique_ptr<std::uint8_t[]> buffer = StartDeviceValues();
    if (!buffer)
        return false;
    const int pixel = PixelBytes();
    int next = 0;
    bool lightFiller = true;
    for (int slot = 0; slot < m_slotCount; ++slot) {
        std::uint8_t* out = buffer.get() + static_cast<std::size_t>(slot) * pixel;
        int row = 0, column = 0;
        GetSlotPosition(slot, &row, &column);
        // Counts columns through all pages, not from the start of each page.
        const int number = slot / m_rows;
        if (row == 0 || row == m_rows - 1) {
            WriteChartColor(ChartColor::FramingGrey, m_channels, m_bytesPerChannel, out);
        } else if (row <= 3) {
            // Rows 1 to 3 carry the column number in octal, lowest digit first. Column 75 is 113
            // in octal, so the rows show the colours of 3, 1 and 1: red, yellow, yellow. Three
            // digits reach 511, after which the pattern repeats.
            const int digit = (number >> (3 * (row - 1))) & 7;
            WriteChartColor(OctalDigitColor(digit), m_channels, m_bytesPerChannel, out);
        } else if (next < m_patchCount) {
            const double* v = m_values.get() + static_cast<std::size_t>(next) * m_channels;
            for (int c = 0; c < m_channels; ++c)
                WriteDeviceChannel(v[c], out + static_cast<std::size_t>(c) * m_bytesPerChannel);
            ++next;
        } else {
            // Slots left after the last patch alternate between the two greys, light first, so
            // neighbouring fillers in a column differ. With the 3 spare slots of the 12-patch
            // example this gives 10 %, 40 %, 10 %.
            WriteChartColor(lightFiller ? ChartColor::Grey10 : ChartColor::Grey40, m_channels, m_bytesPerChannel, out);
            lightFiller = !lightFiller;
        }
    }
    m_deviceValues = std::move(buffer);
    return true;
}
