#pragma once
// The patches of one laid-out chart: the patch values as given, the order in
// which they fill pages, columns and rows (slots), the device values printed
// in every slot, and optionally a separator colour for the gap below each
// patch, chosen from the Lab of the patch and of the next one in its column.
// Slots fill a page column by column, top to bottom; pages follow in order.
// CStripChartPatchSet frames every column with grey slots and the column's
// number in coloured octal digits, for the strip reader.

#include "engine/CmsInterfaces.h"

#include <cstdint>
#include <memory>

// The fixed colours of the chart, written into a pixel of its colour type.
enum class ChartColor
{
    White,
    Black,
    CutMarkGrey,
    Red,
    Green,
    Blue,
    Cyan,
    Magenta,
    Yellow,
    CodeBlue,
    FramingGrey,
    Grey10,
    Grey40,
};
// Writes channels x bytesPerChannel bytes (16-bit values in host order).
// RGB for 3 channels; otherwise the first four channels are C, M, Y, K and
// the rest 0.
void WriteChartColor(ChartColor color, int channels, int bytesPerChannel, std::uint8_t* out);
// The colour of an octal digit 0..7 in the column numbers and code strip:
// white, yellow, magenta, red, cyan, green, code blue, black.
ChartColor OctalDigitColor(int digit);

class CChartPatchSet
{
public:
    using Lab = double[3];

    // Makes a set; null (no exception) when the counts are unusable or memory
    // is short. values holds patchCount x channels doubles in 0..1.
    static std::unique_ptr<CChartPatchSet> Make(int bytesPerChannel, bool columnStartMarkers, bool balanceLastPage,
                                                int rows, int columns, int channels, const double* values,
                                                int patchCount);

    virtual ~CChartPatchSet();
    CChartPatchSet(const CChartPatchSet&) = delete;
    CChartPatchSet& operator=(const CChartPatchSet&) = delete;

    // Device values of every slot; scrambling prints the patches in the
    // fixed shuffled order of their count.
    virtual bool BuildDeviceValues(bool scramble);
    // Mode 1 contrast separators, mode 2 limit separators; false for other
    // modes, without an engine or when memory is short.
    virtual bool BuildSeparators(ICmsTranslator* engine, int mode);
    virtual bool BuildContrastSeparators(ICmsTranslator* engine);
    virtual bool BuildLimitSeparators(ICmsTranslator* engine);
    // A slot's device value; white and false for a position without one.
    virtual bool GetPatchValue(int page, int row, int column, std::uint8_t* out) const;
    // The separator below a slot (see the .cpp for positions without slots).
    virtual bool GetSeparatorValue(int page, int row, int column, std::uint8_t* out) const;
    virtual int GetSlotCount() const { return m_slotCount; }
    virtual int GetPatchCount() const { return m_patchCount; }
    virtual int GetChannels() const { return m_channels; }
    virtual bool HasDeviceValues() const { return m_deviceValues != nullptr; }
    virtual bool HasSeparators() const { return m_separatorValues != nullptr; }
    virtual int GetRowsOnPage(int page) const;
    virtual bool GetSlotPosition(int index, int* row, int* column) const;
    virtual int GetSlotIndex(int page, int row, int column) const;
    virtual void SetWhiteMinDeltaE(double value) { m_whiteMinDeltaE = value; }
    virtual void SetBlackMinDeltaE(double value) { m_blackMinDeltaE = value; }
    virtual void SetMinHueAngle(double value) { m_minHueAngle = value; }
    // One Lab per slot (null when memory is short or a slot cannot be
    // converted); also fills the reference colours and gives white's Lab.
    virtual std::unique_ptr<double[]> MeasureLab(ICmsTranslator* engine, double* whiteLab);
    virtual bool DeviceToLab(int bytesPerChannel, int channels, const std::uint8_t* device, ICmsTranslator* engine,
                             double* lab) const;
    virtual double LabDistance(const double* a, const double* b) const;
    virtual int CountSlots() const;
    virtual void ChooseSeparator(const double* a, const double* b, std::uint8_t* out) const;
    virtual int HueDifference(double h1, double h2) const;
    virtual void LabToLch(const double* lab, double* lch) const;

    int GetRows() const { return m_rows; }
    int GetColumns() const { return m_columns; }
    int GetBytesPerChannel() const { return m_bytesPerChannel; }
    bool GetColumnStartMarkers() const { return m_columnStartMarkers; }
    bool GetBalanceLastPage() const { return m_balanceLastPage; }
    int GetSeparatorCount() const { return m_separatorCount; }
    double GetWhiteMinDeltaE() const { return m_whiteMinDeltaE; }
    double GetBlackMinDeltaE() const { return m_blackMinDeltaE; }
    double GetMinHueAngle() const { return m_minHueAngle; }
    // Engine Lab of white, black, red, green and blue after MeasureLab.
    const double* GetReferenceLab(int which) const { return m_referenceLab[which]; }
    // Bytes of one pixel of the set's colour type.
    int PixelBytes() const { return m_channels * m_bytesPerChannel; }
    // The device value of slot index (null without device values).
    const std::uint8_t* SlotDeviceValue(int index) const;

protected:
    CChartPatchSet(int bytesPerChannel, bool columnStartMarkers, bool balanceLastPage, int rows, int columns,
                   int channels);
    // Copies the values and counts the slots; false when memory is short or
    // the counts overflow.
    bool Init(const double* values, int patchCount);
    // Slots per page and the last page's geometry.
    long long SlotsPerPage() const { return static_cast<long long>(m_rows) * m_columns; }
    int LastPage() const;
    bool IsBalancedPage(int page) const { return m_balanceLastPage && page >= LastPage(); }
    // Columns of the balanced last page that hold a full d rows.
    int FullColumnsOnPage(int page, int rows) const;
    std::uint8_t* AllocSlotBuffer() const;
    // Drops the old device values and gives a buffer for new ones; null for
    // an unprintable channel width or when memory is short.
    std::unique_ptr<std::uint8_t[]> StartDeviceValues();
    // One channel value of a patch value in 0..1, truncated to the width.
    void WriteDeviceChannel(double v, std::uint8_t* out) const;
    bool BuildSeparatorsWith(ICmsTranslator* engine, bool limits);

    int m_rows = 0;
    int m_columns = 0;
    int m_channels = 0;
    int m_bytesPerChannel = 1;
    int m_patchCount = 0;
    int m_slotCount = 0;
    std::unique_ptr<double[]> m_values;
    std::unique_ptr<std::uint8_t[]> m_deviceValues;
    std::unique_ptr<std::uint8_t[]> m_separatorValues;
    int m_separatorCount = 0;
    bool m_columnStartMarkers = false;
    bool m_balanceLastPage = false;
    double m_referenceLab[5][3] = {};
    double m_whiteMinDeltaE = 30;
    double m_blackMinDeltaE = 50;
    double m_minHueAngle = 30;
};

class CStripChartPatchSet : public CChartPatchSet
{
public:
    // rows must leave room for the five framing slots of a column.
    static std::unique_ptr<CStripChartPatchSet> Make(int bytesPerChannel, int rows, int columns, int channels,
                                                     const double* values, int patchCount);
    ~CStripChartPatchSet() override;

    // The scramble flag is ignored: strip targets keep their order.
    bool BuildDeviceValues(bool scramble) override;
    int CountSlots() const override;

protected:
    CStripChartPatchSet(int bytesPerChannel, int rows, int columns, int channels);
};
