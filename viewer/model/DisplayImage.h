#pragma once
// A TIFF image in the viewer: its pixels (rows bottom-up, as many bytes per
// row as its colour space's channels at its bit depth give), the profile in
// force for it (the default one of its colour space, its embedded profile or
// one the user chose) and the profiles offered for it.

#include "viewer/model/DisplayProfile.h"

#include <map>
#include <memory>

class CDisplayImage : public CDisplayItem
{
public:
    static constexpr const char* kClassName = "CDisplayImage";
    static constexpr std::uint16_t kSchema = 1;

    CDisplayImage() = default;
    explicit CDisplayImage(const std::string& path) : CDisplayItem(path) {}
    ~CDisplayImage() override;

    bool Serialize(CViewerArchive& ar) override;

    std::int32_t GetItemType() const override { return ImageItem; }
    // Reads the TIFF. E_INVALIDARG for a colour space, layout or size the
    // viewer cannot hold; E_FAIL when memory runs out or a row cannot be read.
    HRESULT Load() override;
    std::string GetIntentName() const override;
    std::string GetClassName() const override;
    std::uint32_t GetColorSpace() const override { return m_colorSpace; }
    void GetHeader(std::uint8_t header[128]) const override;
    std::string GetDescription() const override;
    std::string GetCprtText() const override;
    bool HasEmbeddedProfile() override;
    int GetEmbeddedProfilePath(std::string& path) override;
    void SetProfileSource(std::int32_t source) override { m_profileSource = source; }
    std::int32_t GetProfileSource() const override { return m_profileSource; }
    void SetChosenProfilePath(const std::string& path) override { m_chosenProfilePath = path; }
    std::string GetChosenProfilePath() const override { return m_chosenProfilePath; }
    std::string GetChosenProfileDescription() const override;
    std::string GetDisplayName() const override;
    std::string GetProfilePath() override;

    std::int32_t GetFileSize() const { return m_fileSize; }
    std::int32_t GetWidth() const { return m_width; }
    std::int32_t GetHeight() const { return m_height; }
    std::int32_t GetBitsPerSample() const { return m_bitsPerSample; }
    std::int32_t GetBytesPerRow() const { return m_bytesPerRow; }
    const std::uint8_t* GetPixels() const { return m_pixels.get(); }
    const std::string& GetEmbeddedPath() const { return m_embeddedProfilePath; }
    CDisplayEmbedded* GetEmbeddedItem() const { return m_pEmbedded.get(); }

    bool AddOfferedProfile(const std::string& path, const std::string& description);
    bool HasOfferedProfile(const std::string& path) const;
    void RemoveOfferedProfile(const std::string& path);
    const std::map<std::string, std::string>& GetOfferedProfiles() const { return m_offeredProfiles; }

    // Channels of an ICC colour space as images count them (GRAY 1 ...
    // FCLR 15); -1 for other signatures.
    static int GetChannelCount(std::uint32_t colorSpace);

private:
    bool ChosenProfileOpens() const;

    std::int32_t m_profileSource = DefaultProfile;
    std::int32_t m_fileSize = 0;
    std::int32_t m_width = 0;
    std::int32_t m_height = 0;
    std::int32_t m_bitsPerSample = 0;
    std::int32_t m_bytesPerRow = 0;
    std::uint32_t m_colorSpace = 0;
    std::string m_embeddedProfilePath;
    std::string m_chosenProfilePath;
    std::unique_ptr<CDisplayEmbedded> m_pEmbedded;
    std::unique_ptr<std::uint8_t[]> m_pixels;
    std::map<std::string, std::string> m_offeredProfiles;
};
