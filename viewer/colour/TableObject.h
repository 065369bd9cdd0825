#pragma once
// An n-dimensional grid of colour entries: every grid point holds one entry
// of `channels` values, stored as 8-, 16-, 32-bit, float or double samples
// scaled by the entries' colour kind, plus one validity bit per point. Grid
// indexing is row-major with the last axis fastest; the axes are normalised
// to 0 ... 1. Status codes: 0 success, 1 not offered, 2 out of memory,
// 4 not supported or grids differ, 6 input spaces incompatible, 21 no target
// table, 23 grid index out of range.

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class TableObject
{
public:
    enum SampleType : std::int32_t {
        kUInt8 = 0, kUInt16 = 1, kInt16 = 2, kInt32 = 3, kFloat = 4, kDouble = 5
    };
    // Interpolation visits 2^axes corners; more axes than this are refused.
    static constexpr std::int32_t kMaxAxes = 15;

    // Throws std::bad_alloc when the storage cannot be allocated, and for
    // grids that cannot be held (more than kMaxAxes axes, a negative count or
    // size, more points than an int32 holds). A zero channel count, a null
    // size array or input space 0 gives an empty table.
    TableObject(std::int32_t kind, std::int32_t inputSpace, std::int32_t sampleType,
                std::int32_t channels, std::int32_t axes, const std::int32_t* axisSizes);
    TableObject(const TableObject&) = delete;
    TableObject& operator=(const TableObject&) = delete;

    // The virtual operations keep one fixed order; the reserved ones have no
    // behaviour here and only give their default results.
    virtual ~TableObject();
    virtual int Reserved2() { return 4; }
    virtual int Reserved3() { return 4; }
    virtual int Reserved4() { return 4; }
    virtual int Reserved5() { return 4; }
    virtual int Reserved6() { return 4; }
    virtual int Reserved7() { return 0; }
    virtual int Reserved8() { return 4; }
    virtual void Reserved9() {}
    virtual void Reserved10() {}
    virtual int CloneAsType(std::unique_ptr<TableObject>& out, std::int32_t sampleType) const;
    virtual bool SameGrid(const TableObject& other) const;
    virtual int Interpolate(const double* input, double* entry) const;
    virtual int CopyTo(TableObject& target) const;
    virtual int Reserved15() { return 4; }
    virtual int Reserved16() { return 4; }
    virtual int Reserved17() { return 4; }
    virtual int Reserved18() { return 4; }
    virtual int Reserved19() { return 4; }
    virtual int Reserved20() { return 4; }
    virtual int GetGridCoordinates(std::unique_ptr<double[]>& out) const;
    virtual int SetEntryAt(const double* entry, const std::int32_t* coordinates);
    virtual int GetEntryAt(double* entry, const std::int32_t* coordinates) const;
    virtual int CreateLike(std::unique_ptr<TableObject>& out, std::int32_t kind,
                           std::int32_t sampleType, std::int32_t channels) const;
    virtual int IndexToCoordinates(double* coordinates, std::int32_t index) const;
    virtual double Reserved26() { return 4.0; }
    virtual double Reserved27() { return 1.0; }
    virtual int Reserved28() { return 4; }
    virtual int Reserved29() { return 4; }
    virtual int Reserved30() { return 4; }
    virtual int Reserved31() { return 0; }
    virtual void GetLastThreeAxisSizes(int ignored, std::int32_t* sizes) const;
    virtual int Reserved33() { return 0; }
    virtual int InterpolateDouble(const double* input, double* entry) const;
    virtual int InterpolateFloat(const double* input, double* entry) const;
    virtual int InterpolateInt32(const double* input, double* entry) const;
    virtual int InterpolateUInt16(const double* input, double* entry) const;
    virtual int InterpolateUInt8(const double* input, double* entry) const;

    void SetUserValue(std::int32_t value) { m_userValue = value; }
    std::int32_t GetUserValue() const { return m_userValue; }
    std::int32_t GetKind() const { return m_kind; }
    std::int32_t GetInputSpace() const { return m_inputSpace; }
    std::int32_t GetSampleType() const { return m_sampleType; }
    std::int32_t GetChannels() const { return m_channels; }
    std::int32_t GetAxes() const { return m_axes; }
    std::int32_t GetPoints() const { return m_points; }
    std::int32_t GetTableClass() const { return m_tableClass; }

    int ClearSamples();
    int MarkAllMissing();
    int FillAll(const double* entry);
    std::int32_t GetFirstAxisSize() const;
    std::int32_t GetSliceSize() const;
    bool IsMissing(std::int32_t index) const;
    void MarkMissing(std::int32_t index);
    // Index outside 0 ... points - 1: nothing is written or read.
    void EncodeEntry(std::int32_t index, const double* entry);
    void DecodeEntry(std::int32_t index, double* entry) const;
    void DecodeValues(const double* raw, double* entry) const;
    bool IsMissingAt(const std::int32_t* coordinates) const;
    bool IsMissingInMask(const std::int32_t* coordinates, const std::vector<std::uint8_t>& mask) const;
    bool InputSpacesDiffer(const TableObject& other) const;
    bool IsReversedInputPair(const TableObject& other) const;
    int CopyToChecked(TableObject* target) const;
    int CopyValidityTo(TableObject& other) const;
    // flags: one value per channel, non-zero includes the channel.
    void GetValueRange(const std::uint16_t* flags, double& minimum, double& maximum) const;
    int RemapChannels(const std::uint16_t* flags, double a, double b, double c, double d);
    int OffsetChannels(const std::uint16_t* flags, double x);
    void NormaliseInput(const double* point, double* out) const;
    void ToInputCoordinates(const double* point, double* out, const TableObject& other) const;
    int FillMissing();

protected:
    // Combined index of grid coordinates, or -1 when outside 0 ... points - 1.
    std::int64_t IndexOf(const std::int32_t* coordinates) const;
    double RawSample(std::int64_t sample) const;
    void StoreRaw(std::int64_t sample, double value);
    int InterpolateMultilinear(const double* input, double* entry) const;
    // Entries for `points` points without a grid, all 0 and valid; throws
    // std::bad_alloc for a count that cannot be held.
    void AllocateEntries(std::int32_t points);
    // f on the decoded value of every included channel, re-encoded; the
    // validity of the points is kept.
    int TransformChannels(const std::uint16_t* flags, const std::function<double(double)>& f);

    std::int32_t m_tableClass = 0;
    std::int32_t m_kind = 0;
    std::int32_t m_inputSpace = 0;
    std::int32_t m_sampleType = 0;
    std::int32_t m_channels = 0;
    std::int32_t m_axes = 0;
    std::vector<std::int32_t> m_axisSizes;
    std::int32_t m_points = 0;
    std::int32_t m_userValue = 0;
    std::vector<std::uint8_t> m_samples;
    std::vector<std::uint8_t> m_validMask;
};
