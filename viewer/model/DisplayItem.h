#pragma once
// Base of the viewer's items: a profile, an image or a profile embedded in an
// image. An item knows its file, carries the display settings the user edits
// and owns the worker thread and cancel token of its gamut computation.
//
// Threads: items live on the user-interface thread. The item's one worker
// (started with StartWorker) touches only the gamut fields, the cancel token
// and the removed flag; gamut fields are published under the item's lock.
// IsWorkerRunning reads a flag the worker clears as its last act. The
// destructor of each concrete item joins the worker before its own members
// go, so an item is never freed while its worker runs.

#include "engine/CmsBase.h"
#include "engine/CmsInterfaces.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

class CViewerArchive;

enum ItemType : std::int32_t { ProfileItem = 0, EmbeddedProfileItem = 1, ImageItem = 2 };
enum ProfileSource : std::int32_t { DefaultProfile = 1, EmbeddedProfile = 2, ChosenProfile = 3 };

using COLORREF = std::uint32_t;

class CDisplayItem
{
public:
    CDisplayItem();
    explicit CDisplayItem(const std::string& path);
    CDisplayItem(std::int32_t serial, const std::string& path, std::int32_t visible, std::int32_t wireFrame,
                 float colorMode, COLORREF displayColor, std::int32_t transparency);
    virtual ~CDisplayItem();
    CDisplayItem(const CDisplayItem&) = delete;
    CDisplayItem& operator=(const CDisplayItem&) = delete;

    // Stores or loads the item's fields; false (archive marked failed) on a
    // short or damaged archive.
    virtual bool Serialize(CViewerArchive& ar);

    virtual std::int32_t GetItemType() const = 0;
    virtual HRESULT Load() = 0;
    virtual std::string GetIntentName() const = 0;
    virtual std::string GetClassName() const = 0;
    virtual std::uint32_t GetColorSpace() const = 0;
    virtual void GetHeader(std::uint8_t header[128]) const = 0;
    virtual std::string GetDescription() const = 0;
    virtual std::string GetCprtText() const = 0;
    virtual bool HasEmbeddedProfile() { return false; }
    virtual int GetEmbeddedProfilePath(std::string& path);
    virtual void SetProfileSource(std::int32_t) {}
    virtual std::int32_t GetProfileSource() const { return 0; }
    virtual void SetChosenProfilePath(const std::string&) {}
    virtual std::string GetChosenProfilePath() const { return {}; }
    virtual std::string GetChosenProfileDescription() const { return {}; }
    virtual float GetGamutVolume() const { return 0.0f; }
    virtual std::string GetDisplayName() const = 0;
    virtual std::string GetProfilePath() = 0;
    virtual std::string GetFileName() const;

    void ResetDisplaySettings();

    std::int32_t GetVisible() const { return m_visible; }
    void SetVisible(std::int32_t v) { m_visible = v; }
    std::int32_t GetWireFrame() const { return m_wireFrame; }
    void SetWireFrame(std::int32_t v) { m_wireFrame = v; }
    float GetColorMode() const { return m_colorMode; }
    void SetColorMode(float v) { m_colorMode = v; }
    COLORREF GetDisplayColor() const { return m_displayColor; }
    void SetDisplayColor(COLORREF v) { m_displayColor = v; }
    std::int32_t GetTransparency() const { return m_transparency; }
    void SetTransparency(std::int32_t v) { m_transparency = v; }
    const std::string& GetPath() const { return m_path; }
    void SetPath(const std::string& path) { m_path = path; }
    std::int32_t GetSerial() const { return m_serial; }
    void SetSerial(std::int32_t serial) { m_serial = serial; }
    std::int32_t IsGamutFailed() const { return m_gamutFailed.load(); }
    void SetGamutFailed(std::int32_t v) { m_gamutFailed.store(v); }
    const std::string& GetDescriptionText() const { return m_description; }
    const std::string& GetCprtTagText() const { return m_cprtText; }
    std::int32_t GetProfileReset() const { return m_profileReset; }
    void SetProfileReset(std::int32_t v) { m_profileReset = v; }

    // Worker-thread support.
    void SetRemoved(std::int32_t value) { m_removed.exchange(value); }
    std::int32_t IsRemoved() { return m_removed.load(); }
    // True when there is no cancel token or it is set; in an edition whose
    // items do not cancel, only when the token was set (at the program's end).
    bool IsCancelled() const;
    bool IsWorkerRunning() const { return m_workerRunning.load(); }
    void SignalCancel();
    // Linux form of ending the worker by force: cancel and join (the engine
    // gives up within 300 ms of the cancel). Items that do not cancel still
    // carry a token for this.
    void TerminateWorker();
    // Starts the item's one worker running body(*this); false when a worker
    // exists already or the thread cannot start.
    bool StartWorker(std::function<void(CDisplayItem&)> body);

    // The item's file opens for reading; false for an empty path.
    bool FileExists() const;

protected:
    // A fresh cancel token for a computation (set at once when a cancel was
    // asked for since the worker started).
    CmsCancelToken NewCancelToken();
    // Joins a worker that has ended or is ending; concrete items call it
    // first in their destructors.
    void JoinWorker();

    mutable std::mutex m_gamutLock;
    CmsCancelToken m_cancel;                 // under m_gamutLock
    std::atomic<bool> m_cancelRequested{false};
    std::thread m_pWorkerThread;
    std::atomic<bool> m_workerRunning{false};
    std::atomic<std::int32_t> m_removed{0};
    std::atomic<std::int32_t> m_gamutFailed{0};
    std::int32_t m_serial = -1;
    std::string m_path;
    std::int32_t m_visible = 1;
    std::int32_t m_wireFrame = 1;
    float m_colorMode = 0.0f;
    COLORREF m_displayColor = 0;
    std::int32_t m_transparency = 0;
    std::string m_description;
    std::string m_cprtText;
    std::int32_t m_profileReset = 0;
};

// The serial number of an item entering a list, whose next serial is next:
// the next one, except that in the earlier edition an item read from a
// session keeps the number stored with it while no listed item (taken) has
// it. next stays above every number handed out.
std::int32_t TakeItemSerial(const CDisplayItem& item, std::int32_t& next,
                            const std::function<bool(std::int32_t)>& taken);

// Texts of the program's string table the items show; English until the
// shell sets them. The embedded description format holds one "%s".
struct ViewerItemTexts
{
    std::string notApplicable = "N/A";          // 7008
    std::string image = "Image";                // 7022
    std::string embeddedFormat = "(Embedded) %s"; // 7030
};
void SetViewerItemTexts(const ViewerItemTexts& texts);
ViewerItemTexts GetViewerItemTexts();
// The format with its first "%s" replaced by value (no other conversion is
// applied: the format comes from a translated table).
std::string FillTextFormat(const std::string& format, const std::string& value);
