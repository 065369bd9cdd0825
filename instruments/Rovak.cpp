/*
 * Drives a page scanner through the Qarn library: it opens a USB connection, sends text commands
 * and uploads the layout of one chart page. Open must succeed before commands can go out; they
 * pass through Exchange, except those of SendAsync, which takes no reply here. A failure ends in
 * Fail, which stores code and text in the base class. Upload formats the layout first, then
 * removes the stored targets, sends the new definition and has it stored. The listener ids belong
 * to the connection handle, and CloseConnection ends both together.
 */
#include "instruments/Rovak.h"

#include "instruments/UsbPipes.h"
#include "platform/AtomicFile.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

constexpr int kTimeoutMs = 10000;
constexpr int kLongReply = 10000;
constexpr int kPageIndex = 0; // the page inside the commands is always 0

} // namespace

CRovak::CRovak(const InstrumentServices& services)
    : CSpectroPhotometer(services), m_library(CQarnLibrary::For(services.usb))
{
}

CRovak::~CRovak()
{
    CloseConnection();
}

void CRovak::CloseConnection()
{
    // Handle 0 means no connection, so a repeated call or the destructor of a driver that was
    // never opened does nothing.
    if (m_hConnection == 0)
        return;
    // Listeners go before the connection because unregistering needs the live handle. Each id is
    // zeroed so that it is not used again with a later connection.
    for (int& id : m_listenerIds) {
        if (id != 0)
            m_library->UnregisterListener(m_hConnection, id);
        id = 0;
    }
    m_library->Disconnect(m_hConnection);
    m_library->DestroyConnection(m_hConnection);
    m_hConnection = 0;
}

bool CRovak::Fail(int code, const std::string& text)
{
    SetError(code, text);
    return false;
}

// Needs the handle still in place, since the library is asked for this connection's error. A code
// of 0 becomes kQarnErrorNoAnswer, because 0 would read as no error at all.
bool CRovak::LibraryFailure()
{
    int code = 0, detail = 0;
    m_library->GetLastQarnError(m_hConnection, &code, &detail);
    return Fail(code != 0 ? code : kQarnErrorNoAnswer, m_library->GetLastQarnErrorText(m_hConnection));
}

int CRovak::Open(int, unsigned long, char, int, int)
{
    // A second Open starts over instead of leaking the first connection.
    CloseConnection();
    SetError(0);
    int result = 0;
    m_hConnection = m_library->CreateUSBConnectionEx(UsbProductIdOf("Rovak"), 0, 1, "Rovak", &result);
    // A result of -1 counts as success here. A connection that was created but failed afterwards
    // keeps its handle, which LibraryFailure needs; the next Open or the destructor closes it.
    if (m_hConnection == 0 || result != -1 || !m_library->Connect(m_hConnection)) {
        if (m_hConnection == 0) {
            // There is no connection to ask, so the error is fetched with handle 0.
            int code = 0, detail = 0;
            m_library->GetLastQarnError(0, &code, &detail);
            return Fail(code, m_library->GetLastQarnErrorText(0)), 0;
        }
        return LibraryFailure(), 0;
    }
    for (const char* command :
         {"CE", "0204CF", "0102CF", "010FCF", "0008CF", "0007CF", "0906CF", "0209CF", "0103CF"}) {
        char reply[100];
        // The first command that fails ends Open; Exchange has already stored the reason.
        if (!Exchange(command, reply, sizeof reply))
            return 0;
    }
    return 1;
}

int CRovak::TakeReading(long, double*)
{
    return 0;
}

bool CRovak::Exchange(const char* command, char* reply, int capacity)
{
    if (!reply || capacity < 1)
        return Fail(kQarnErrorArgument, "no room for a reply");
    int length = 0, status = 0;
    if (!m_library->SendAndReceive(m_hConnection, command, static_cast<int>(std::strlen(command)), 0, 0, reply,
                                   capacity - 1, kTimeoutMs, &length, &status))
        return LibraryFailure();
    // One byte was held back from the library for this terminator, and the reported length is
    // clamped to the buffer. With capacity 100, a length of 250 ends the text at index 99 and a
    // length of -1 at index 0.
    reply[std::min(std::max(length, 0), capacity - 1)] = 0;
    return true;
}

// Takes the reply into a local buffer and drops it, so false tells of a failed exchange and not of
// what the instrument wrote.
bool CRovak::SendCommand(const char* command)
{
    char reply[1000];
    return Exchange(command, reply, sizeof reply);
}

bool CRovak::SendAsync(const char* command)
{
    if (!m_library->SendAsync(m_hConnection, command, static_cast<int>(std::strlen(command)), 0, 0))
        return LibraryFailure();
    return true;
}

bool CRovak::RegisterListeners(QarnCallback callback, void* context)
{
    // Both old listeners are removed before the callback is looked at, so a null callback serves
    // to unregister; the result is false then too.
    for (int slot = 2; slot < 4; ++slot) {
        if (m_listenerIds[slot] != 0)
            m_library->UnregisterListener(m_hConnection, m_listenerIds[slot]);
        m_listenerIds[slot] = 0;
    }
    if (!callback)
        return false;
    m_listenerIds[2] = m_library->RegisterListener(m_hConnection, kQarnListenData, callback, context, 0);
    m_listenerIds[3] = m_library->RegisterListener(m_hConnection, kQarnListenSecond, callback, context, 0);
    // Both must be registered for true. If just one was, its id stays in the slot, and the next
    // call or CloseConnection removes it.
    return m_listenerIds[2] != 0 && m_listenerIds[3] != 0;
}

// Writes the value with five decimals and cuts, without rounding again, to 7 characters: 297
// becomes "297.000", -12.5 becomes "-12.500" and 12.345678 becomes "12.3456". The field is left
// untouched on failure.
bool CRovak::FormatNumber(double value, std::string* field)
{
    if (!std::isfinite(value))
        return false;
    char text[64];
    const int n = std::snprintf(text, sizeof text, "%5.5f", value);
    // A huge value needs more than the 63 characters that fit, and snprintf then returns the full
    // length it wanted.
    if (n <= 0 || n >= static_cast<int>(sizeof text))
        return false;
    // The whole part (with its sign) must survive the cut to 7 characters.
    const char* point = std::strchr(text, '.');
    // With the point at index 7 the field holds the whole part alone: 1234567 passes as "1234567",
    // while 12345678 has its point at index 8 and is refused.
    if (!point || point - text > 7)
        return false;
    field->assign(text, 7);
    return true;
}

// Two digits hold 0 to 255: 10 gives "0A" and 255 gives "FF". The range check also keeps the text
// within its buffer.
bool CRovak::FormatCount(long value, std::string* field)
{
    if (value < 0 || value > 255)
        return false;
    char text[8];
    std::snprintf(text, sizeof text, "%.2lX", static_cast<unsigned long>(value));
    *field = text;
    return true;
}

bool CRovak::LeadingCount(const char* reply, long* count)
{
    // Only the text before '<' is parsed, so "12<00>" gives 12. A reply without '<' is parsed
    // whole.
    const char* end = std::strchr(reply, '<');
    const std::string head(reply, end ? static_cast<std::size_t>(end - reply) : std::strlen(reply));
    char* stop = nullptr;
    const long value = std::strtol(head.c_str(), &stop, 10);
    // strtol did not move, so there was no number. This must not pass as a count of 0, which
    // Upload would take for an empty instrument.
    if (stop == head.c_str())
        return Fail(kRovakBadReply, "the Rovak answered with \"" + head.substr(0, 40) + "\" where a count belongs");
    *count = value;
    return true;
}

bool CRovak::UploadTargetDefinition(CRovak* instrument, int page, const IPatchChart* chart)
{
    if (!instrument)
        return false;
    // The page is 0-based but the message counts from 1: page 3 of a three-page chart is reported
    // as page 4. Without an instrument there is nowhere to leave a message, hence the plain false
    // above.
    if (!chart || page < 0 || page >= chart->GetPageCount())
        return instrument->Fail(kRovakBadCount, "no page " + std::to_string(page + 1) + " to upload");
    return instrument->Upload(page, *chart);
}

bool CRovak::Upload(int page, const IPatchChart& chart)
{
    // Every value is formatted before anything is sent: a layout that does
    // not fit the fields leaves the instrument's stored targets alone.
    std::string b, c0, c1;
    FormatCount(kPageIndex, &b);
    FormatCount(0, &c0);
    FormatCount(1, &c1);
    double W = 0, H = 0, x0 = 0, y0 = 0, s1 = 0, s2 = 0, g1 = 0, g2 = 0;
    chart.GetPageSize(W, H);
    chart.GetGridOrigin(x0, y0);
    chart.GetPatchSize(s1, s2);
    chart.GetPatchSpacing(g1, g2);
    ChartMark left, right;
    if (!chart.GetAlignmentMarks(left, right))
        return Fail(kRovakNoMarks, "the chart has no alignment marks for the Rovak");
    std::string rows, perRow;
    // The leading patches share the row's field with the chart's own: 20 patches and 2 leading
    // ones make 22, sent as "16".
    if (!FormatCount(chart.GetRowsOfPage(-1), &rows) ||
        !FormatCount(static_cast<long>(chart.GetPatchesPerRow(page)) + chart.GetLeadingPatches(), &perRow))
        return Fail(kRovakBadCount, "the page's grid has more rows or patches than the Rovak can take (255)");
    struct Number
    {
        double value;
        std::string text;
    };
    // The commands below pick these by index, so the order must not change. Entries 2 and 3 are
    // the distances from the marks to the far page edges: a page 210 wide with the right mark at
    // 190 and 8 wide gives 12, sent as "12.0000".
    std::vector<Number> numbers = {{H, {}}, {W, {}}, {W - (right.x + right.width), {}}, {H - (left.y + left.height), {}},
                                   {left.x, {}}, {left.y, {}}, {y0, {}}, {x0, {}}, {s2, {}}, {s1, {}}, {g2, {}},
                                   {g1, {}}, {right.x, {}}, {right.y, {}}};
    for (Number& n : numbers)
        if (!FormatNumber(n.value, &n.text))
            return Fail(kRovakBadNumber, "a length of the page layout (" + std::to_string(n.value) +
                                             " mm) does not fit the Rovak's 7-character field");
    const auto num = [&](std::size_t i) { return numbers[i].text; };
    const std::string fs1 = num(9), fs2 = num(8);

    // 2. Stored targets: remove them all.
    char reply[kLongReply];
    if (!Exchange("SNTX", reply, sizeof reply))
        return false;
    long k = 0;
    if (!LeadingCount(reply, &k))
        return false;
    // The index of a stored target is sent as two hexadecimal digits, so a larger count could not
    // be addressed.
    if (k < 0 || k > 255)
        return Fail(kRovakBadCount, "the Rovak reported " + std::to_string(k) + " stored targets (0-255 expected)");
    std::vector<std::string> commands;
    // Three stored targets give "00SDTX", "01SDTX" and "02SDTX". They are only queued here and go
    // out ahead of the new definition.
    for (long i = 0; i < k; ++i) {
        std::string index;
        FormatCount(i, &index);
        commands.push_back(index + "SDTX");
    }
    // 3. Header.
    for (const char* command : {"CE", "01HBTX", "NorvelHMTX", "ProfilerTargetHDTX", "01HFTX"})
        commands.emplace_back(command);
    // 4. Page area.
    commands.push_back(b + "SATX");
    commands.push_back(num(0) + "SHTX");
    commands.push_back(num(1) + "SWTX");
    commands.push_back(num(2) + num(3) + num(4) + num(5) + b + "SRTX");
    // 5. Grid.
    commands.push_back(c0 + b + "GATX");
    commands.push_back("PageGrid" + c0 + b + "GITX");
    commands.push_back(rows + c0 + b + "GCTX");
    commands.push_back(perRow + c0 + b + "GRTX");
    commands.push_back(num(6) + c0 + b + "GTTX");
    commands.push_back(num(7) + c0 + b + "GLTX");
    commands.push_back(fs2 + c0 + b + "PHTX");
    commands.push_back(fs1 + c0 + b + "PWTX");
    commands.push_back(num(10) + c0 + b + "PGTX");
    commands.push_back(num(11) + c0 + b + "PSTX");
    // 6. Marks.
    const std::string pattern = chart.GetMarkPatternFlag() ? "" : "PATCH_BAR";
    // The two marks differ in index, name and position. With the page index 00, their first
    // commands are "0000AATX" and "0100AATX".
    const struct
    {
        const std::string& c;
        const char* name;
        const std::string x, y;
    } marks[] = {{c0, "AMARK1", num(4), num(5)}, {c1, "AMARK2", num(12), num(13)}};
    for (const auto& m : marks) {
        commands.push_back(m.c + b + "AATX");
        commands.push_back(pattern + m.c + b + "ASTX");
        commands.push_back(fs1 + fs2 + m.x + m.y + m.c + b + "ARTX");
        commands.push_back(m.name + m.c + b + "AITX");
    }
    // Sending stops at the first failure, which can leave the old targets removed and the new
    // definition incomplete; another upload starts again from the removal.
    for (const std::string& command : commands)
        if (!SendCommand(command.c_str()))
            return false;
    // 7. Alignment and scan programs.
    if (!Exchange("MNTX", reply, sizeof reply))
        return false;
    long m = 0;
    if (!LeadingCount(reply, &m))
        return false;
    commands.clear();
    // The two MATX commands go out only when the instrument reported a count of 0; the MCTX
    // commands that carry the program text follow in either case.
    if (m == 0)
        commands.emplace_back("00MATX");
    commands.emplace_back("AlignOnMarks \"AMARK1\" \"AMARK2\"00MCTX");
    if (m == 0)
        commands.emplace_back("01MATX");
    commands.emplace_back("ScanGridAlign \"PageGrid\"01MCTX");
    commands.emplace_back("01PB");
    commands.emplace_back("DTTX");
    for (const std::string& command : commands)
        if (!SendCommand(command.c_str()))
            return false;
    // 8. Store, and keep the instrument's account of it in the log folder.
    if (!Exchange("ST", reply, sizeof reply))
        return false;
    // The "<00>" both confirms the storing and marks where the text for the log ends.
    const char* end = std::strstr(reply, "<00>");
    if (!end)
        return Fail(kRovakNotStored, "the Rovak did not confirm the stored target (\"" +
                                         PrintableDeviceText(reply, 40) + "\")");
    if (!m_logFolder.empty()) {
        const std::filesystem::path file = std::filesystem::path(m_logFolder) / "StoreTDL.txt";
        // A log that cannot be written does not fail the upload.
        SaveFileAtomically(file, reply, static_cast<std::size_t>(end - reply));
    }
    return true;
}
