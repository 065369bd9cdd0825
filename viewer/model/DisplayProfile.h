#pragma once
// An ICC profile file in the viewer: its header, description and copyright
// text read through the engine, and its gamut (the engine's boundary of
// 360 hues x 256 lightness levels) with the volume integrated from it.
//
// Gamut fields are written by the computing thread and read by the
// user-interface thread, both under the item's lock; at most one computation
// of an item runs at a time (a second caller gets the data present).

#include "viewer/model/DisplayItem.h"

#include <cstdint>

class CDisplayProfile : public CDisplayItem
{
public:
    static constexpr const char* kClassName = "CDisplayProfile";
    static constexpr std::uint16_t kSchema = 1;
    // Floats in the engine's gamut boundary.
    static constexpr std::int32_t kGamutFloats = 360 * 256 * 3;

    CDisplayProfile() = default;
    explicit CDisplayProfile(const std::string& path) : CDisplayItem(path) {}
    ~CDisplayProfile() override;

    bool Serialize(CViewerArchive& ar) override;

    std::int32_t GetItemType() const override { return ProfileItem; }
    HRESULT Load() override;
    std::string GetIntentName() const override;
    std::string GetClassName() const override;
    std::uint32_t GetColorSpace() const override;
    void GetHeader(std::uint8_t header[128]) const override;
    std::string GetDescription() const override { return m_description; }
    std::string GetCprtText() const override { return m_cprtText; }
    float GetGamutVolume() const override;
    std::string GetDisplayName() const override;
    std::string GetProfilePath() override { return m_path; }

    // Computes the gamut when the profile needs it (three or four channels
    // always, others once), then gives out the item's point array (still the
    // item's), its float count and lightness range.
    void GetGamutData(const float** points, std::int32_t* floatCount, double* minL, double* maxL);
    HRESULT ComputeGamutData(ICmsProfileFile* file, ICmsProfileObject* profile);
    // Volume in cubic Lab units of a 360 x 256 boundary; 0 without one.
    static float ComputeGamutVolume(const float* points);

    const float* GetGamutPoints() const;
    // Takes points (CmsTaskAlloc memory) without freeing the earlier array,
    // which the caller has freed.
    void SetGamutPoints(float* points, std::int32_t floatCount, double minL, double maxL);

protected:
    std::uint32_t HeaderField(std::size_t offset) const;

    std::uint8_t m_header[128] = {};
    double m_minL = 0.0;
    double m_maxL = 0.0;
    std::int32_t m_pointFloatCount = 0;
    float* m_points = nullptr;
    float m_volume = 0.0f;
    std::atomic<bool> m_computing{false};
};

// The profile embedded in an image, extracted to a file of its own. Stored
// under the class name of CDisplayProfile (sessions never hold one).
class CDisplayEmbedded : public CDisplayProfile
{
public:
    CDisplayEmbedded() = default;
    explicit CDisplayEmbedded(const std::string& path) : CDisplayProfile(path) {}
    ~CDisplayEmbedded() override;
    std::int32_t GetItemType() const override { return EmbeddedProfileItem; }
};
