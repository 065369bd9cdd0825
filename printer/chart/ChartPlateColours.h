#pragma once
// Plate colours of separation sets through the default Lab and CMYK
// profiles. The transform is made when the first plate asks for it and is
// shared by the pages of one export; when it cannot be made the plates keep
// the display-RGB fallback.

#include "engine/CmsInterfaces.h"
#include "printer/chart/ChartExport.h"

#include <mutex>
#include <string>

class CChartPlateColours
{
public:
    // cms: the application's engine object; a reference is kept.
    CChartPlateColours(ICmsUnknown* cms, std::string labProfile, std::string cmykProfile);

    // CMYK 0..1 of a Lab colour; false without a transform.
    bool LabToCmyk(const double lab[3], double cmyk[4]);

private:
    HRESULT MakeTransform();

    std::mutex m_lock;
    bool m_tried = false;
    CmsPtr<ICmsUnknown> m_cms;
    std::string m_labProfile, m_cmykProfile;
    CmsPtr<ICmsTranslator> m_transform;
};

// Points the plates' hook at the default profiles (the context lives as long
// as the plates); nothing when either profile is not named or not a file.
void UseDefaultPlateColours(ChartExportPlates& plates, ICmsUnknown* cms, const std::string& labProfile,
                            const std::string& cmykProfile);
