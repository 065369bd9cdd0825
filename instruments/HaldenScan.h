#pragma once
// The Marvotab x-y table carrying the Marvolin over a printed target
// (instrument id 1 and the default): the user aligns the head on three
// anchor patches of each page, then the table moves to every patch itself.
// It calibrates on its white tile before every hundredth reading.

#include "instruments/HaldenDriver.h"
#include "instruments/Table.h"

#include <algorithm>

class CHaldenScan : public CHaldenDriver
{
public:
    explicit CHaldenScan(const InstrumentServices& services = {});
    ~CHaldenScan() override;

    int Open(int port, unsigned long baud, char parity, int dataBits, int stopBits) override;
    int Initialize() override;
    int Calibrate() override;
    int IsTable() override;
    int PrepareTarget(int stage) override;
    int UserResponded(int* answer) override;
    int TakeReading(long patchIndex, double* lab) override;
    void SetPage(int page) override;

    // Measurements taken on each patch (1..5, others clamped); the reading
    // is their mean.
    void SetReadingsPerPatch(int count) override { m_nReadingsPerPatch = std::clamp(count, 1, 5); }
    int GetReadingsPerPatch() const { return m_nReadingsPerPatch; }

    // Table primitives; each sets the error code when it fails.
    bool IsReady();
    bool MakeReady();
    bool WaitAfterMove();
    bool HeadDown();
    bool HeadUp();
    bool MoveTo(double x, double y, int mode);
    bool MoveToPatch(long pageIndex, int mode);
    bool ReadPosition(int mode, TablePoint* position);
    void Release();

    CTable& GetTable() { return m_table; }
    TablePoint GetFirstAnchor() const { return m_firstAnchor; }
    int GetReadingCount() const { return m_nReadingCount; }

    // The alignment dialog polls the table's key this often.
    enum { kAlignPollMs = 250, kCalibrationMeasurements = 5 };

private:
    // Page layout for the alignment: patches on the page, first row, rows.
    bool PageGeometry(long* patches, long* firstRow, long* rows, double* h, double* w);
    int Align(int stage);

    CTable m_table;
    TablePoint m_firstAnchor{halden::kFirstAnchorX, halden::kFirstAnchorY};
    int m_nReadingsPerPatch = 1;
};
