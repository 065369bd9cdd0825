/*
 * Holds the one record the running program asks about its edition, and builds the two it can be
 * set from: one is the header's defaults, the other those defaults with fields overwritten.
 */
#include "viewer/model/ViewerEdition.h"

namespace {

CViewerEdition MakeSolidscope()
{
    // Starts from the defaults in the header, so a field not assigned here, such as resources,
    // keeps the other edition's value.
    CViewerEdition e;
    e.earlier = true;
    e.followsLocale = false;
    e.checksDisplayProfile = false;
    e.reportsStartFailures = false;
    e.usesV4Engine = false;
    e.registersFileType = false;
    e.opensMaximised = false;
    e.splashShowsAddress = false;
    e.settingsCompany = "Quarel";
    e.startModelDetail = 2;
    e.frameAcceptsDrops = false;
    e.endsWhenStartSessionFails = true;
    e.sessionForm = ViewerSessionForm::Tzpw;
    e.itemsCancel = false;
    e.cprtAlwaysText = true;
    e.listsEmbeddedItems = false;
    e.singleFileDrop = true;
    e.confirmsRemoveInUse = false;
    e.earlierItems = true;
    e.earlierGamutCall = true;
    e.drawsByColourModePasses = true;
    e.relativeItemTransforms = true;
    e.singleContourSection = true;
    e.plainBoundarySolid = true;
    e.mirroredLightnessPlane = true;
    e.earlierSectionMarks = true;
    e.capturesWhenFree = true;
    e.earlierPageLayouts = true;
    return e;
}

// Set once by the entry before any thread starts; read-only afterwards.
CViewerEdition g_edition;

} // namespace

const CViewerEdition& ViewerEdition() { return g_edition; }

// Copies into the same object, so references already handed out by ViewerEdition show the new
// values.
void SetViewerEdition(const CViewerEdition& edition) { g_edition = edition; }

const CViewerEdition& QuarelSolidscopeEdition()
{
    static const CViewerEdition current;
    return current;
}

const CViewerEdition& SolidscopeEdition()
{
    static const CViewerEdition earlier = MakeSolidscope();
    return earlier;
}
