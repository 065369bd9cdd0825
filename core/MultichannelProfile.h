#pragma once
// The colourants of a device profile with 3 to 8 channels: colour space,
// channel count, a name per channel and the Lab of each pure colourant. Only
// results and two cached CMM instances are kept; profile objects are
// released as soon as a load ends.

#include "engine/CmsInterfaces.h"

#include <cstdint>
#include <string>

class CMultichannelProfile
{
public:
    CMultichannelProfile();
    virtual ~CMultichannelProfile();
    CMultichannelProfile(const CMultichannelProfile&) = delete;
    CMultichannelProfile& operator=(const CMultichannelProfile&) = delete;

    // labPath: a profile whose device space is Lab, the reference for the
    // colourant colours.
    HRESULT Open(const char* path, const char* labPath);
    HRESULT LoadFromProfile(ICmsProfileObject* profile, ICmsProfileObject* labReference);

    std::uint32_t GetColorSpace() const; // 0xFFFFFFFF when not loaded
    int GetChannelCount() const;
    BOOL GetChannelName(int channel, std::string& name) const;
    BOOL GetColorantLab(int channel, double* lab) const;
    BOOL GetColorantColor(int channel, ColorValue* color) const;

    // The cached instance with a reference for the caller; the caller's
    // previous pointer in *instance is released first.
    HRESULT GetCmm(ICmsUnknown** instance, BOOL wantVersion4);
    HRESULT GetV4Cmm(ICmsUnknown** instance);

private:
    HRESULT ReadColorantTags(ICmsProfileObject* profile);
    HRESULT ComputeColorants(ICmsProfileObject* profile, ICmsProfileObject* labReference, std::int32_t pixelFormat);

    BOOL m_loaded = 0;
    std::uint32_t m_colorSpace = 0;
    int m_channelCount = 0;
    double m_colorantLab[8][3] = {};
    std::string m_channelNames[8];
    ICmsUnknown* m_cmm = nullptr;
    ICmsUnknown* m_v4Cmm = nullptr;
};
