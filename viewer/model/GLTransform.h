#pragma once
// The colour conversions of one drawable of the OpenGL views: the item's
// device values to Lab (item profile, then the default Lab profile) and Lab
// to the display's RGB (default Lab profile, then the display profile), one
// colour per call, plus the mapping of Lab into scene coordinates.
//
// User-interface thread only. The engine service in force (GetViewerEngine)
// supplies the sessions, the default Lab profile, the display profile and
// whether any default profile is a version-4 one.
//
// The earlier edition (relativeItemTransforms) takes the registered
// instance only, converts every item relative colorimetric to the
// profile loader's own Lab profile, and Lab to the display through the
// loader's own Lab and RGB profiles.

#include "engine/CmsBase.h"
#include "engine/CmsInterfaces.h"

#include <cstdint>
#include <string>

class CDisplayItem;

class CGLTransform
{
public:
    explicit CGLTransform(CDisplayItem* item = nullptr);
    virtual ~CGLTransform();
    CGLTransform(const CGLTransform&) = delete;
    CGLTransform& operator=(const CGLTransform&) = delete;

    // Builds the Lab-to-display transform when missing, then the item-to-Lab
    // one when missing (also after the first failed); the first failing
    // engine result, else S_OK.
    HRESULT Prepare();
    // Drops the item-to-Lab transform and builds it again from path.
    HRESULT RebuildItemTransform(const std::string& path);
    // Display profile, then default Lab profile, perceptual (kept for
    // completeness; the views do not call it). The caller releases *out.
    static HRESULT CreateDisplayToLab(ICmsTranslator** out);
    // Default Lab profile, then display profile, relative colorimetric.
    static HRESULT CreateLabToDisplay(ICmsTranslator** out);
    // What that transform is made of now (the two paths and the engine
    // choice), to tell whether a build that failed could go otherwise.
    static std::string LabToDisplayInputs();

    // One colour, channel values 0..1, to Lab (for a Lab item the values are
    // L* / 100 and (a* + 128) / 255, (b* + 128) / 255). 1 on success; -1 when the
    // item's colour space has no record (nothing converted); 0 when there is
    // no transform or the engine fails.
    int DeviceToLab(const double* device, double* lab) const;
    // One Lab colour to display red, green and blue bytes; 0 when there is
    // no transform or the engine fails, else 1.
    int LabToDisplay(const double* lab, std::uint8_t* rgb) const;

    static void LabToGL(const double* lab, double* point);
    static void LabToGL(const double* lab, float* point);

    // The record a device colour is sent to the engine as, by the item's
    // colour space; false for spaces without one (CMY, 3CLR, 4CLR, Luv,
    // Yxy, more than eight channels ...). Values are encoded as given, also
    // outside 0..1, each truncated and held to 0..65535 (bytes 0..255).
    static bool EncodeDevice(std::uint32_t colorSpace, const double* device, ColorValue& record);
    // Lab as the Lab-to-display transform receives it.
    static void EncodeLabForDisplay(const double* lab, ColorValue& record);
    // A 16-bit Lab record (kind 6) to L*, a*, b*.
    static void DecodeLab(const ColorValue& record, double* lab);

    // The intent the item's profile is converted with: 3 absolute, 1 for a
    // monitor profile, 0 for a Lab-connection profile without 'A2B1'.
    static std::int32_t ItemIntent(ICmsProfileObject* profile);

    bool HasItemTransform() const { return m_itemToLab != nullptr; }
    bool HasDisplayTransform() const { return m_labToDisplay != nullptr; }
    CDisplayItem* GetItem() const { return m_item; }
    // The intent the item-to-Lab transform was built with; -1 before.
    std::int32_t GetItemIntent() const { return m_itemIntent; }
    // Whether that transform came from the version-4-capable session.
    bool ItemTransformIsV4() const { return m_itemV4; }

private:
    HRESULT BuildItemToLab(const std::string& path);
    HRESULT BuildEarlierItemToLab(const std::string& path);

    ICmsTranslator* m_labToDisplay = nullptr;
    ICmsTranslator* m_itemToLab = nullptr;
    CDisplayItem* m_item = nullptr;
    std::uint32_t m_colorSpace = 0;
    std::int32_t m_itemIntent = -1;
    bool m_itemV4 = false;
};
