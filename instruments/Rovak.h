#pragma once
// The Rovak automatic scanning reader on the device-services library. It
// scans a whole printed page by itself once it holds the page's layout
// (page area, patch grid, two alignment marks): UploadTargetDefinition
// stores one page; the readings then arrive as instrument messages, which
// the reading page's listener registered through RegisterListeners parses.
// A CSpectroPhotometer only so the page can make and delete it like the
// others; TakeReading is not used.
//
// Upload numbers are written with "%5.5f" cut to 7 characters and counts
// as two hexadecimal digits; a number or count that does not fit its field
// fails the upload instead of sending a malformed command.

#include "instruments/PageScanner.h"
#include "instruments/SpectroPhotometer.h"
#include "instruments/qarn/QarnIII.h"

#include <memory>
#include <string>

// Error codes of the driver beyond the library's own (1-10).
enum : int {
    kRovakBadCount = 20,   // a count outside 0-255
    kRovakBadNumber = 21,  // a length that does not fit its 7 characters
    kRovakNoMarks = 22,    // the chart prints no alignment marks
    kRovakNotStored = 23,  // "ST" did not confirm the definition
    kRovakBadReply = 24,   // a reply without the number it must start with
};

// The page's listener ends a scan on either sign that the instrument is
// gone: the library's removal event or the instrument's own "cable
// unplugged" message (id 39 of the second kind).
inline bool IsRovakUnplugEvent(const QarnEvent& event)
{
    return event.type == kQarnEventRemoved || (event.type == kQarnEventStatus && event.id == kQarnRemovedId);
}

class CRovak : public CSpectroPhotometer, public IPageScanner
{
public:
    explicit CRovak(const InstrumentServices& services = {});
    ~CRovak() override;

    int Open(int port, unsigned long baud, char parity, int dataBits, int stopBits) override;
    // No calibration of its own.
    int Calibrate() override { return 1; }
    int TakeReading(long patchIndex, double* lab) override;

    bool Exchange(const char* command, char* reply, int capacity);
    bool SendCommand(const char* command);
    bool SendAsync(const char* command);
    bool Abort() override { return SendAsync("AB"); }
    // The page's listener for both message kinds (flag 0).
    bool RegisterListeners(QarnCallback callback, void* context) override;
    // Stores the layout of the 0-based page of the chart in the instrument.
    static bool UploadTargetDefinition(CRovak* instrument, int page, const IPatchChart* chart);

    IPageScanner* PageScanner() override { return this; }
    bool UploadPage(int page, const IPatchChart* chart) override { return UploadTargetDefinition(this, page, chart); }

    // Where "StoreTDL.txt" goes (the program's log folder); empty: not written.
    void SetLogFolder(const std::string& folder) override { m_logFolder = folder; }
    QarnHandle Handle() const { return m_hConnection; }

    // A length in its 7-character field; false when it does not fit.
    static bool FormatNumber(double value, std::string* field);
    // A count as two hexadecimal digits; false outside 0-255.
    static bool FormatCount(long value, std::string* field);

private:
    bool Upload(int page, const IPatchChart& chart);
    bool Fail(int code, const std::string& text);
    bool LibraryFailure();
    // The number a reply starts with (the text before its first '<').
    bool LeadingCount(const char* reply, long* count);
    void CloseConnection();

    std::shared_ptr<CQarnLibrary> m_library;
    QarnHandle m_hConnection = 0;
    int m_listenerIds[4] = {0, 0, 0, 0};
    std::string m_logFolder;
};
