#include "tools/gamma/GammaApp.h"

#include "core/wx/ResourceModule.h"
#include "tools/common/UtilityOptions.h"
#include "tools/common/wx/UtilityApp.h"
#include "tools/gamma/GammaLoader.h"


const ResourceModule& QuarelGammaResources();

bool CGammaApp::OnInit()
{
    const GammaOptions options = ParseGammaOptions(StartUtility(*this, "QuarelGamma", QuarelGammaResources()));
    auto* loader = new CGammaLoader(options);
    SetTopWindow(loader);
    // The loads run from the event loop, so the session's start is never
    // held up before it.
    loader->CallAfter([loader] { loader->Start(); });
    return true;
}
