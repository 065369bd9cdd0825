#pragma once
// What the editor knows of the profile being edited: its colour space, its
// channels with their names, letters, screen colours and colourant Lab; and
// the functions that read and write single channels of a ColorValue as
// percentages or 8-bit levels.

#include "engine/CmsInterfaces.h"

#include <cstdint>
#include <string>

using COLORREF = std::uint32_t; // 0x00BBGGRR

// View kinds that exist only as display choices (never stored).
inline constexpr std::int32_t kKindLChOfLab16 = 256;
inline constexpr std::int32_t kKindLChOfLab = 257;

int ChannelCountOfKind(std::int32_t kind);
int ChannelCountOfSpace(std::uint32_t signature);
std::int32_t ColorSpaceToKind(std::uint32_t signature);
std::string KindName(std::int32_t kind);
std::string KindChannelLetter(int channel, std::int32_t kind);
std::string KindChannelName(int channel, std::int32_t kind);
COLORREF KindChannelColor(int channel, std::int32_t kind);
bool KindChannelLab(int channel, std::int32_t kind, double* lab);

// Percent: -1 for a null value, an unknown kind or channel. Level: 0 then.
double GetChannelPercent(int channel, const ColorValue* value);
void SetChannelPercent(int channel, double percent, ColorValue* value);
int GetChannelLevel(int channel, const ColorValue* value);
void SetChannelLevel(int channel, int level, ColorValue* value);

// A percent column's header from its format (UTF-8, in the message
// formatter's syntax: "%%" a percent sign, "%1" the letter).
std::string InsertChannelLetter(const std::string& format, const std::string& letter);

void ConvertLabToLCh(const double* lab, double* lch);
void ConvertLChToLab(const double* lch, double* lab);

class CTweakDoc;

class CProfileChannelInfo
{
public:
    CProfileChannelInfo();
    virtual ~CProfileChannelInfo();

    void Reset();
    // Fills the description from profile; without a document the built-in
    // Lab profile is the colourants' reference and screen colours come from
    // their Lab (gamma 1.8).
    bool Load(ICmsProfileObject* profile, CTweakDoc* document = nullptr);

    std::int32_t GetColorSpace() const;
    bool GetChannelLab(int i, double* lab) const;
    std::string GetChannelLetter(int i) const;
    std::string GetChannelName(int i) const;
    COLORREF GetChannelColor(int i) const;
    std::string GetColorSpaceName() const;
    std::string GetLetterForKind(int i, std::int32_t kind) const;
    std::string GetNameForKind(int i, std::int32_t kind) const;
    std::string GetKindNameForKind(std::int32_t kind) const;
    COLORREF GetColorForKind(int i, std::int32_t kind) const;

private:
    bool Has(int i) const { return m_bLoaded && i >= 0 && i < m_channelCount; }

    std::string m_strEmpty;
    std::int32_t m_bLoaded = 0;
    std::uint32_t m_colorSpace = 0;
    std::int32_t m_kind = 0;
    std::int32_t m_channelCount = 0;
    std::string m_strSpaceName;
    std::string m_channelName[8];
    std::string m_channelLetter[8];
    COLORREF m_channelColor[8] = {};
    double m_channelLab[8][3] = {};
};
