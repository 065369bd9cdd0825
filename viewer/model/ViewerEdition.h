#pragma once
// The two editions of the viewer are one program built from one source:
// Quarel Solidscope and Solidscope, the earlier edition its users still run
// for their ".tzpw" sessions. What sets them apart is this record, which the
// program's entry chooses before anything else runs; the shared code asks
// it instead of being built twice. No wx here: the model reads it too.

#include <cstdint>

struct ResourceModule;

enum class ViewerSessionForm : std::uint8_t {
    Qvd,  // magic 'QVDS', items without serial numbers, existence check
    Tzpw, // no magic, serial number first in every item, no existence check
};

struct CViewerEdition
{
    bool earlier = false;

    // Texts and resources: the program's resource module and whether the
    // interface language follows the locale (the earlier edition is English).
    const ResourceModule& (*resources)() = nullptr;
    bool followsLocale = true;

    // Start-up and engine access.
    bool checksDisplayProfile = true;  // display profile asked for and checked
    bool reportsStartFailures = true;  // messages about defaults and the engine
    bool usesV4Engine = true;          // the version-4 engine object exists
    bool registersFileType = true;     // the session type registered with the desktop
    bool opensMaximised = true;        // else the placement stored at close
    bool splashShowsAddress = true;    // web address and notice on the splash
    const char* settingsCompany = "Norvel"; // folder of the per-user settings
    std::int32_t startModelDetail = 1;      // model detail of the preferences at start
    bool frameAcceptsDrops = true;          // else only the object list takes dropped files
    bool endsWhenStartSessionFails = false; // a session named on the command line that cannot be opened ends the program

    // Sessions.
    ViewerSessionForm sessionForm = ViewerSessionForm::Qvd;

    // Items and the object list.
    bool itemsCancel = true;        // gamut workers cancel and report failures
    bool cprtAlwaysText = false;    // 'cprt' read as a text tag also in v4 profiles
    bool listsEmbeddedItems = true; // embedded profiles become items of type 1
    bool singleFileDrop = false;    // a drop of more than one file is ignored
    bool confirmsRemoveInUse = true;
    bool earlierItems = false;     // "NO FILE" as a new item's path; a chosen profile withdrawn on any removal, no reset flag
    bool earlierGamutCall = false; // the boundary asked with (0, ..., 1) rather than (3, ..., 0)

    // Views.
    bool drawsByColourModePasses = false; // else by transparency
    bool relativeItemTransforms = false;  // relative colorimetric for every item
    bool singleContourSection = false;    // the 2-D section follows one contour
    bool plainBoundarySolid = false;      // no normalising; wire frame in the current colour
    bool mirroredLightnessPlane = false;  // plane picture mirrored in b*, its list made anew
    bool earlierSectionMarks = false;     // 2-D picture RGB at z -0.05; image points 1.5, |dL| < 1, z 0.2
    bool capturesWhenFree = false;        // a press captures only when no window holds the capture

    // Panes and pages.
    bool earlierPageLayouts = false;
};

// The record of the running program (Quarel Solidscope's until an entry or a
// test chooses another).
const CViewerEdition& ViewerEdition();
void SetViewerEdition(const CViewerEdition& edition);

const CViewerEdition& QuarelSolidscopeEdition();
const CViewerEdition& SolidscopeEdition();

// For tests: the edition in force while it lives.
class CScopedViewerEdition
{
public:
    explicit CScopedViewerEdition(const CViewerEdition& edition) : m_previous(ViewerEdition())
    {
        SetViewerEdition(edition);
    }
    ~CScopedViewerEdition() { SetViewerEdition(m_previous); }
    CScopedViewerEdition(const CScopedViewerEdition&) = delete;
    CScopedViewerEdition& operator=(const CScopedViewerEdition&) = delete;

private:
    CViewerEdition m_previous;
};
