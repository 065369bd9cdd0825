#pragma once
// Print jobs of target pages. CPrintImage runs one job: the print dialog,
// the pages and the page range. CPrintCMYKImage sends CMYK TIFF pages as
// PostScript, unchanged, to a destination that takes PostScript;
// CPrintRGBImage sends an RGB picture at a size in mm on the raster path.
// Destinations are the CUPS queues plus the virtual printer; a capture file
// receives every CMYK page's PostScript, and in capture-only mode nothing
// else happens. No wx here: the dialog and the messages come through hooks
// the windows install.

#include "platform/CupsPrinting.h"
#include "platform/TempFile.h"
#include "instruments/sim/VirtualPrinter.h"

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>

class CDibSection;
class CTiffImage;

// The print setup a document keeps: destination and its options.
struct PrintSetup
{
    std::string destination; // a CUPS queue, or kVirtualPrinterName
    PrintOptions options;
    int copies = 1;
    double paperWidthMm = 0, paperHeightMm = 0; // 0: the destination's default
    int dpi = 0;                                // 0: the destination's, else 600
};

// The print dialog's question and answer: the preset is filled in, the
// dialog changes it. Return 1 printed, 0 error, -1 cancelled.
struct PrintDialogRequest
{
    int pageCount = -1; // below 1: no page choice
    int firstPage = 0, lastPage = 0;
    PrintSetup setup;
};
using PrintDialogHook = std::function<int(PrintDialogRequest&)>;
// Shows the string-table message of an id (an OK box).
using PrintMessageHook = std::function<void(int stringId)>;

inline constexpr char kVirtualPrinterName[] = "Virtual printer";
inline constexpr int kIdsCmykNeedsPostScript = 10701;

class CPrintImage
{
public:
    CPrintImage();
    virtual ~CPrintImage();
    CPrintImage(const CPrintImage&) = delete;
    CPrintImage& operator=(const CPrintImage&) = delete;

    // At most 258 bytes, never cut inside a UTF-8 character.
    virtual void SetName(const std::string& name);
    virtual void SetPageCount(int count);
    // setup presets the dialog and receives the choice. 1, 0 (error) or -1 (cancel).
    virtual int ShowPrintDialog(PrintSetup* setup);
    virtual void GetPageRange(int* first, int* last) const;
    virtual bool StartDocument();
    virtual bool PrintPage();
    virtual bool EndDocument(bool abort);
    virtual void SetCenterVertically(bool centre) { m_centreVertically = centre; }
    virtual void SetCenterHorizontally(bool centre) { m_centreHorizontally = centre; }
    // The sheet to print on, in mm, instead of the destination's default.
    void SetPaperSize(double widthMm, double heightMm)
    {
        m_setup.paperWidthMm = widthMm;
        m_setup.paperHeightMm = heightMm;
    }

    const std::string& GetName() const { return m_name; }
    const PrintSetup& Setup() const { return m_setup; }
    bool HasError() const { return m_error; }
    bool IsVirtualPrinter() const { return m_setup.destination == kVirtualPrinterName; }
    // Checked between pieces of a page; set from any thread.
    void SetCancelFlag(const std::atomic<bool>* cancel) { m_cancel = cancel; }
    // The reason of the last failure, for logs.
    const std::string& LastError() const { return m_lastError; }

    static void SetDialogHook(PrintDialogHook hook);
    static void SetMessageHook(PrintMessageHook hook);
    static void SetVirtualPrinterOptions(const VirtualPrinterOptions& options);
    static VirtualPrinterOptions GetVirtualPrinterOptions();

protected:
    bool Cancelled() const { return m_cancel && m_cancel->load(); }
    void ShowMessage(int id);
    // The sheet the job prints on, in mm, and the resolution.
    void PaperSize(double* width, double* height) const;
    int Resolution() const;
    CVirtualPrinter* VirtualPrinter();
    bool Fail(const std::string& why);

    std::string m_name = "Untilted";
    PrintSetup m_setup;
    bool m_error = false;
    bool m_started = false;
    bool m_dialogDone = false;
    bool m_centreHorizontally = true;
    bool m_centreVertically = true;
    int m_pageCount = -1;
    int m_firstPage = 0, m_lastPage = 0;
    std::unique_ptr<CCupsJob> m_job;
    std::unique_ptr<CVirtualPrinter> m_virtual;
    const std::atomic<bool>* m_cancel = nullptr;
    std::string m_lastError;
};

class CPrintRGBImage : public CPrintImage
{
public:
    int ShowPrintDialog(PrintSetup* setup) override;
    bool PrintPage() override;
    // The picture is borrowed until the page is printed.
    bool SetImage(CDibSection* picture, int widthMm, int heightMm);

private:
    CDibSection* m_picture = nullptr;
    int m_widthMm = 0, m_heightMm = 0;
};

class CPrintCMYKImage : public CPrintImage
{
public:
    ~CPrintCMYKImage() override;
    bool StartDocument() override;
    bool PrintPage() override;
    bool EndDocument(bool abort) override;

    bool SetPostScriptHeader(const char* text, int length);
    bool SetImageData(const std::uint8_t* pixels, std::uint32_t width, std::uint32_t height, double widthMm,
                      double heightMm);
    bool SetPostScriptFile(const std::string& path);
    // A CMYK TIFF; anything else gives false and leaves no PostScript file.
    bool LoadTiffFile(const std::string& path);
    bool LoadTiffMemory(const void* data, std::size_t size);
    bool SetPostScriptTrailer(const char* text, int length);
    void SetCaptureFile(const std::string& path, bool captureOnly);

    const std::string& PostScriptPath() const { return m_postScriptPath; }

private:
    bool ConvertTiffToPostScript(CTiffImage& image);
    void DropPostScript();
    bool Send(const void* data, std::size_t size);
    bool SetText(std::string& field, bool& has, const char* text, int length);

    std::string m_postScriptPath;
    bool m_ownsPostScript = false;
    CTempFile m_ownedPostScript;
    std::string m_tiffForVirtual; // the page as a TIFF, for the virtual printer
    CTempFile m_ownedTiff;
    double m_pageWidthIn = 0, m_pageHeightIn = 0;
    std::string m_capturePath;
    std::FILE* m_capture = nullptr;
    bool m_captureOnly = false;
    std::string m_header, m_trailer;
    bool m_hasHeader = false, m_hasTrailer = false;
};
