#pragma once
// Our layer over the CUPS client library: the destinations a print dialog
// offers, whether one takes PostScript unchanged, its default media, and
// print jobs whose documents are streamed in pieces and can be cancelled.
// Connections are the calling thread's own (libcups keeps one per thread),
// so a job is created, fed and finished on one thread.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

using PrintOptions = std::vector<std::pair<std::string, std::string>>;

struct PrintDestination
{
    std::string name;     // queue, or queue/instance
    std::string info;     // the description a user reads
    bool isDefault = false;
    bool takesPostScript = false;
    PrintOptions options; // the destination's own defaults
};

// The sheet and its printable area in millimetres.
struct PrintMedia
{
    std::string name;
    double width = 0, height = 0;
    double left = 0, bottom = 0, right = 0, top = 0; // margins
    int dpi = 0; // 0: not known
};

// Every destination of the CUPS server. Empty when there are none or the
// server cannot be reached; why then says which.
std::vector<PrintDestination> ListCupsDestinations(std::string* why = nullptr);
// The destination by name (queue or queue/instance); false when unknown.
bool FindCupsDestination(const std::string& name, PrintDestination* destination, std::string* why = nullptr);
// The destination's default media; false when it does not say.
bool GetCupsMedia(const std::string& name, PrintMedia* media);

class CCupsJob
{
public:
    // Bytes per write to the server.
    static constexpr std::size_t kWriteSize = 4096;
    // Document formats.
    static constexpr const char* kPostScript = "application/postscript";
    static constexpr const char* kPwgRaster = "image/pwg-raster";

    CCupsJob() = default;
    // An unfinished job is cancelled.
    ~CCupsJob();
    CCupsJob(const CCupsJob&) = delete;
    CCupsJob& operator=(const CCupsJob&) = delete;

    // Creates the job; colour management of the server is switched off for
    // it, since the device values must arrive unchanged.
    bool Create(const std::string& destination, const std::string& title, const PrintOptions& options);
    // One document of the job: begin, write, finish. last marks the job's
    // final document.
    bool StartDocument(const std::string& name, const char* format, bool last);
    bool Write(const void* data, std::size_t size);
    // Streams a file in pieces, stopping early when cancel becomes true.
    bool WriteFile(const std::string& path, const std::atomic<bool>* cancel = nullptr);
    bool FinishDocument();
    // Ends a job whose documents were all sent as not the last one.
    bool Close();
    // Cancels the job on the server; nothing of it stays queued.
    bool Cancel();

    int JobId() const { return m_jobId; }
    const std::string& Error() const { return m_error; }

private:
    bool Fail(const std::string& what);

    std::string m_destination;
    std::string m_instance;
    int m_jobId = 0;
    bool m_documentOpen = false;
    bool m_lastDocument = false;
    bool m_finished = false;
    std::string m_error;
};

// Jobs of the destination still waiting or printing (for checks after a cancel).
int CountActiveCupsJobs(const std::string& destination);

// An RGB picture as one page of PWG raster (the raster path of printing):
// the page is paperWidthMm x paperHeightMm at dpi, the picture stretched to
// trunc(widthMm x dpi / 25.4) x trunc(heightMm x dpi / 25.4) pixels, centred
// on each axis where asked, else at the top left; the rest is white.
struct RasterPicture
{
    const std::uint8_t* pixels = nullptr; // 3 bytes per pixel, rows top down
    std::uint32_t width = 0, height = 0;
    std::size_t stride = 0;
    double widthMm = 0, heightMm = 0;
};
struct RasterPage
{
    double paperWidthMm = 0, paperHeightMm = 0;
    int dpi = 600;
    bool centreHorizontally = true, centreVertically = true;
};
// write receives the bytes in order; false from it stops the page. False
// with the reason when the sizes are unusable or a write failed.
using RasterSink = bool (*)(const void* data, std::size_t size, void* user);
bool WritePwgRasterPage(const RasterPicture& picture, const RasterPage& page, RasterSink sink, void* user,
                        std::string* why);
// The output rectangle of the picture on the page in pixels.
void RasterPlacement(const RasterPicture& picture, const RasterPage& page, std::uint32_t* left, std::uint32_t* top,
                     std::uint32_t* width, std::uint32_t* height);
