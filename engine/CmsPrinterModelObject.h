#pragma once
// The printer model (ICmsProfileFile slot 3): the patch sets of a new
// printer profile and every build parameter. ICmsProfileFile slot 5 builds
// the profile from it (BuildPrinterProfile).

#include "engine/CmsDevsTag.h"
#include "engine/CmsInterfaces.h"
#include "engine/CmsLcmsContext.h"

#include <memory>
#include <string>

namespace cms {

// A new model from a PrinterModelParams record.
HRESULT CreatePrinterModel(const void* params, ICmsUnknown** out);

// What a build of model needs: its settings, the latest measured colour set
// and linearisation. Fails (with a reason) for other objects and without
// measurements.
// cache, when not null, gets the model's store of its last fit.
class PrinterFitCache;
HRESULT GatherPrinterBuildData(ICmsUnknown* model, PrinterBuildData* out,
                               std::shared_ptr<PrinterFitCache>* cache = nullptr);

// ICmsProfileFile slot 5: builds the profile of model; progress and cancel
// come from a builder attached to attachTarget (the session service).
HRESULT BuildPrinterProfile(const std::shared_ptr<LcmsContext>& context, ICmsUnknown* attachTarget, ICmsUnknown* model,
                            void* stats, ICmsEditableProfile** out);

// Copies twelve statistics into a ProfileAccuracyStats record as far as its
// cbSize allows (cbSize counts the bytes after the first eight).
HRESULT FillAccuracyStats(void* record, const double* values);

} // namespace cms
