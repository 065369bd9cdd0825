/*
 * Answers what the channels of a colour are called, how they are coloured and what values they
 * hold. The free functions work from a colour's kind number and from resource strings; they also
 * read and write single channels as percentages or levels and convert between Lab and LCh.
 * CProfileChannelInfo adds what a loaded profile says about itself: Load fills its per-channel
 * arrays, from the kind tables for up to four channels and with the help of the profile's
 * colourants beyond that. The ForKind getters use these arrays if the kind matches the loaded one
 * and the tables otherwise, so they also work before Load.
 */
#include "editor/ProfileChannelInfo.h"

#include "core/ColorMath.h"
#include "core/ColorValue.h"
#include "core/MultichannelProfile.h"
#include "core/wx/ResourceModule.h"
#include "editor/HexachromePrefix.h"
#include "editor/TweakDoc.h"

#include <cmath>
#include <cstring>

namespace {

constexpr std::uint32_t kSig5 = 0x35434C52, kSig6 = 0x36434C52, kSig7 = 0x37434C52, kSig8 = 0x38434C52,
                        kSigCmyk = 0x434D594B, kSigLab = 0x4C616220;

std::string Text(unsigned id) { return LoadStringResource(id).utf8_string(); }

bool IsMultichannel(std::int32_t kind) { return kind >= 13 && kind <= 16; }

// Kinds 13 to 16 have 5 to 8 channels: 13 - 8 = 5.
int MultichannelCount(std::int32_t kind) { return kind - 8; }

// Channels a kind holds as this file reads them (0 for kinds it does not handle).
int HandledChannels(std::int32_t kind)
{
    switch (kind) {
    case 0: case 1: case 6: case 7: case kKindLChOfLab16: case kKindLChOfLab: return 3;
    case 2: return 4;
    default: return IsMultichannel(kind) ? MultichannelCount(kind) : 0;
    }
}

std::uint16_t Get16(const ColorValue* v, int c)
{
    std::uint16_t u;
    std::memcpy(&u, v->channels + 2 * c, 2);
    return u;
}
void Set16(ColorValue* v, int c, std::uint16_t u) { std::memcpy(v->channels + 2 * c, &u, 2); }
double GetD(const ColorValue* v, int c)
{
    double d;
    std::memcpy(&d, v->channels + 8 * c, 8);
    return d;
}
void SetD(ColorValue* v, int c, double d) { std::memcpy(v->channels + 8 * c, &d, 8); }

// Rounds the same way on both sides of zero: 2.5 gives 3 and -2.5 gives -3, where a plain +0.5 and
// cut would give -2.
int RoundHalfAway(double v) { return v > 0 ? int(v + 0.5) : int(v - 0.5); }

} // namespace

int ChannelCountOfKind(std::int32_t kind)
{
    if (kind == kKindLChOfLab16 || kind == kKindLChOfLab)
        return 3;
    return ColorSpaceChannelCount(ColorKindToColorSpace(kind));
}

int ChannelCountOfSpace(std::uint32_t signature) { return ColorSpaceChannelCount(signature); }

std::int32_t ColorSpaceToKind(std::uint32_t signature)
{
    switch (signature) {
    case kSig5: return 13;
    case kSig6: return 14;
    case kSig7: return 15;
    case kSig8: return 16;
    case kSigCmyk: return 2;
    case kSigLab: return 6;
    default: return 0;
    }
}

std::string KindName(std::int32_t kind)
{
    switch (kind) {
    case 0: case 1: return Text(5537);
    case 2: return Text(5538);
    case 6: case 7: return Text(5535);
    case 13: case 14: case 15: case 16: return Text(unsigned(5622 + kind - 13));
    case kKindLChOfLab16: case kKindLChOfLab: return Text(5536);
    default: return {};
    }
}

std::string KindChannelLetter(int channel, std::int32_t kind)
{
    unsigned id = 0;
    switch (kind) {
    case 0: case 1: id = 5541; break;
    case 2: id = 5542; break;
    case 6: case 7: id = 5539; break;
    case kKindLChOfLab16: case kKindLChOfLab: id = 5540; break;
    default: id = IsMultichannel(kind) ? 5626 : 0;
    }
    if (!id)
        return {};
    // One string holds the letters of all channels with a blank between them. Each round drops the
    // first word: from "A B C", channel 1 leaves "B C", and the cut at the next blank leaves "B".
    // A channel past the end stops at the last word.
    std::string text = Text(id);
    for (int i = 0; i < channel; ++i) {
        const std::size_t blank = text.find(' ');
        if (blank == std::string::npos || blank == 0)
            break;
        text.erase(0, blank + 1);
    }
    const std::size_t blank = text.find(' ');
    if (blank != std::string::npos)
        text.erase(blank);
    return text;
}

std::string KindChannelName(int channel, std::int32_t kind)
{
    static const unsigned rgb[3] = {5525, 5523, 5521};
    static const unsigned cmyk[4] = {5519, 5517, 5515, 5513};
    static const unsigned lab[2] = {5509, 5511};
    if ((kind == 0 || kind == 1) && channel >= 0 && channel < 3)
        return Text(rgb[channel]);
    if (kind == 2 && channel >= 0 && channel < 4)
        return Text(cmyk[channel]);
    if ((kind == 6 || kind == 7) && channel >= 0 && channel < 2)
        return Text(lab[channel]);
    return {};
}

// Colours are COLORREFs with red in the lowest byte, so 0x0000FF is red and 0xC0C000 a dark cyan.
// What the tables do not cover is 0, black.
COLORREF KindChannelColor(int channel, std::int32_t kind)
{
    static const COLORREF rgb[3] = {0x0000FF, 0x00FF00, 0xFF0000};
    static const COLORREF cmyk[4] = {0xC0C000, 0xC000C0, 0x00C0C0, 0x404040};
    if ((kind == 0 || kind == 1) && channel >= 0 && channel < 3)
        return rgb[channel];
    if (kind == 2 && channel >= 0 && channel < 4)
        return cmyk[channel];
    if ((kind == 6 || kind == 7) && channel == 1)
        return 0xFF0000;
    return 0;
}

// Only kinds 0 and 1 write to lab; for kind 2 and the multichannel kinds it keeps what the caller
// put there, so it has to be set beforehand.
bool KindChannelLab(int channel, std::int32_t kind, double* lab)
{
    static const double rgb[3][3] = {{43.82, 73.65, 17.53}, {35.28, -62.74, 25.6}, {31.78, 56.83, -106.48}};
    if (kind == 0 || kind == 1) {
        if (channel < 0 || channel > 2 || !lab)
            return false;
        std::memcpy(lab, rgb[channel], sizeof rgb[channel]);
        return true;
    }
    return kind == 2 || IsMultichannel(kind);
}

// Returns -1 for a channel or kind without a percentage, such as Lab. The full scale depends on
// the storage: 65535 for 16-bit channels, 255 for kind 1's doubles and for the multichannel bytes.
double GetChannelPercent(int channel, const ColorValue* value)
{
    if (!value || channel < 0)
        return -1;
    const std::int32_t kind = value->kind;
    if ((kind == 0 && channel < 3) || (kind == 2 && channel < 4))
        return Get16(value, channel) * 100.0 * (1.0 / 65535.0);
    if (kind == 1 && channel < 3)
        return GetD(value, channel) * 100.0 * (1.0 / 255.0);
    if (IsMultichannel(kind) && channel < MultichannelCount(kind))
        return value->channels[channel] * (100.0 / 255.0);
    return -1;
}

void SetChannelPercent(int channel, double percent, ColorValue* value)
{
    if (!value || channel < 0)
        return;
    // The negated comparison also sends NaN to 0.
    const double p = !(percent > 0) ? 0 : percent > 100 ? 100 : percent;
    const std::int32_t kind = value->kind;
    // The cut loses less than one step, at most about 0.4 percent, so whole percentages survive
    // the way back: 50 becomes 32767, read as 49.999, and in a byte 127, read as 49.8; both round
    // to 50.
    if ((kind == 0 && channel < 3) || (kind == 2 && channel < 4))
        Set16(value, channel, std::uint16_t(std::trunc(p * 65535 * 0.01)));
    else if (kind == 1 && channel < 3)
        SetD(value, channel, std::trunc(p * 255 * 0.01));
    else if (IsMultichannel(kind) && channel < MultichannelCount(kind))
        value->channels[channel] = std::uint8_t(std::min(255.0, std::max(0.0, std::trunc(p * 255 * 0.01))));
}

int GetChannelLevel(int channel, const ColorValue* value)
{
    if (!value || channel < 0 || channel >= HandledChannels(value->kind))
        return 0;
    const std::int32_t kind = value->kind;
    switch (kind) {
    case 0: case 2: return Get16(value, channel) >> 8;
    case 1: {
        const double d = GetD(value, channel);
        return d > 255 ? 255 : d > 0 ? int(d) : 0;
    }
    case 6: case 7: case kKindLChOfLab16: case kKindLChOfLab: {
        ColorValue copy = *value;
        if (kind == 6 || kind == kKindLChOfLab16) {
            // Both 16-bit kinds are decoded by the Lab16 converter, so the copy is relabelled
            // first; value itself stays unchanged.
            copy.kind = 6;
            Lab16ToLab(&copy, &copy);
        }
        double v[3] = {GetD(&copy, 0), GetD(&copy, 1), GetD(&copy, 2)};
        if (kind == kKindLChOfLab16 || kind == kKindLChOfLab) {
            double lch[3];
            ConvertLabToLCh(v, lch);
            std::memcpy(v, lch, sizeof v);
        }
        return RoundHalfAway(v[channel]);
    }
    default: return value->channels[channel];
    }
}

void SetChannelLevel(int channel, int level, ColorValue* value)
{
    if (!value || channel < 0)
        return;
    const int l = level <= 0 ? 0 : level >= 256 ? 255 : level;
    const std::int32_t kind = value->kind;
    // A level goes into the high byte, from which GetChannelLevel takes it back: 200 is stored as
    // 51200, and 51200 >> 8 is 200. The top level 255 is stored as 65280, not 65535.
    if ((kind == 0 && channel < 3) || (kind == 2 && channel < 4))
        Set16(value, channel, std::uint16_t(l * 256));
    else if (kind == 1 && channel < 3)
        SetD(value, channel, double(l));
    else if (IsMultichannel(kind) && channel < MultichannelCount(kind))
        value->channels[channel] = std::uint8_t(l);
}

void ConvertLabToLCh(const double* lab, double* lch)
{
    const double L = lab[0], a = lab[1], b = lab[2];
    // atan2 gives -180 to 180 degrees after scaling; adding 360 and removing whole turns brings
    // the hue to 0 up to 360. For a = 0 and b = -10 that is -90 + 360, about 270; a gray with a =
    // b = 0 gets hue 0.
    double h = std::atan2(b, a) * 360 * 0.15915497620314795 + 360;
    h -= 360 * std::trunc(h / 360);
    lch[0] = L;
    lch[1] = std::sqrt(a * a + b * b);
    lch[2] = h;
}

// Replaces %1 by the letter and %% by a single sign: "%1 %%" with C gives "C %". Any other % is
// copied as it is.
std::string InsertChannelLetter(const std::string& format, const std::string& letter)
{
    std::string out;
    for (std::size_t i = 0; i < format.size(); ++i) {
        if (format[i] == '%' && i + 1 < format.size()) {
            if (format[i + 1] == '%') {
                out += '%';
                ++i;
                continue;
            }
            if (format[i + 1] == '1') {
                out += letter;
                ++i;
                continue;
            }
        }
        out += format[i];
    }
    return out;
}

void ConvertLChToLab(const double* lch, double* lab)
{
    const double L = lch[0], C = lch[1], h = lch[2];
    double a, b;
    // The tangent has no usable value at 90 and 270 degrees, so these are set directly.
    if (h == 90 || h == 270) {
        a = 0;
        b = h == 90 ? C : -C;
    } else {
        const double t = std::tan(h * 0.01745328888888889);
        const double a0 = C / std::sqrt(t * t + 1), b0 = t * a0;
        // The tangent repeats every 180 degrees, so the quadrant decides the signs: chroma 10 at
        // 135 degrees gives 7.07 and -7.07 from the formula, and the second quadrant turns them
        // into -7.07 and 7.07.
        if (h >= 0 && h < 90)
            a = std::fabs(a0), b = std::fabs(b0);
        else if (h >= 90 && h < 180)
            a = -std::fabs(a0), b = std::fabs(b0);
        else if (h >= 180 && h < 270)
            a = -std::fabs(a0), b = -std::fabs(b0);
        else if (h >= 270 && h < 360)
            a = std::fabs(a0), b = -std::fabs(b0);
        else
            a = a0, b = b0;
    }
    lab[0] = L;
    lab[1] = a;
    lab[2] = b;
}

CProfileChannelInfo::CProfileChannelInfo() { Reset(); }

CProfileChannelInfo::~CProfileChannelInfo() = default;

// Colour space, kind, colours and Lab values keep their old contents; the getters below test
// m_bLoaded or Has before using them.
void CProfileChannelInfo::Reset()
{
    m_bLoaded = 0;
    m_channelCount = 0;
    m_strSpaceName.clear();
    for (int i = 0; i < 8; ++i) {
        m_channelName[i].clear();
        m_channelLetter[i].clear();
    }
}

// m_bLoaded is set last on both successful paths, and each failure resets again, so a failed Load
// leaves no half-filled names.
bool CProfileChannelInfo::Load(ICmsProfileObject* profile, CTweakDoc* document)
{
    Reset();
    IccProfileHeader header{};
    if (!profile || FAILED(profile->GetProfileHeader(&header))) {
        Reset();
        return false;
    }
    m_colorSpace = header.colorSpace;
    m_kind = ColorSpaceToKind(m_colorSpace);
    m_channelCount = ChannelCountOfSpace(m_colorSpace);
    // The per-channel arrays are used for 8 entries at most, and a space without a channel count
    // is refused.
    if (m_channelCount <= 0 || m_channelCount > 8) {
        Reset();
        return false;
    }
    m_strSpaceName = KindName(m_kind);
    // Entries Load does not fill have a defined value.
    for (auto& lab : m_channelLab)
        lab[0] = lab[1] = lab[2] = 0;
    if (m_channelCount <= 4) {
        for (int i = 0; i < m_channelCount; ++i) {
            m_channelName[i] = KindChannelName(i, m_kind);
            m_channelLetter[i] = KindChannelLetter(i, m_kind);
            m_channelColor[i] = KindChannelColor(i, m_kind);
            KindChannelLab(i, m_kind, m_channelLab[i]);
        }
        m_bLoaded = 1;
        return true;
    }
    CMultichannelProfile multi;
    // The document's Lab profile is the colourants' reference; without one
    // the built-in Lab profile stands in.
    CmsPtr<ICmsProfileObject> labReference;
    if (document)
        labReference = CmsPtr<ICmsProfileObject>::Share(document->GetProfile(CTweakDoc::kSlotLab));
    if (!labReference) {
        CmsPtr<ICmsUnknown> cmm;
        CmsPtr<ICmsProfile> loader;
        if (FAILED(multi.GetCmm(cmm.Out(), FALSE)) || FAILED(CmsQueryRequired(cmm.Get(), IID_ICmsProfile, loader)))
            labReference.Reset();
        else if (FAILED(loader->GetDefaultProfile(kSigLab, labReference.Out())))
            labReference.Reset();
    }
    if (!labReference || FAILED(multi.LoadFromProfile(profile, labReference.Get()))) {
        Reset();
        return false;
    }
    for (int i = 0; i < m_channelCount; ++i) {
        // The first four inks are named as CMYK whatever the profile says; only the fifth onwards
        // take the profile's names.
        if (i < 4) {
            m_channelName[i] = KindChannelName(i, 2);
            m_channelLetter[i] = KindChannelLetter(i, 2);
        } else {
            std::string name;
            if (!multi.GetChannelName(i, name))
                name = KindChannelName(i, m_kind);
            name.erase(0, name.find_first_not_of(' ') == std::string::npos ? name.size()
                                                                             : name.find_first_not_of(' '));
            if (name.empty())
                name = KindChannelName(i, m_kind);
            m_channelName[i] = name;
            // Only the letter drops the prefix: Hexachrome Orange keeps its full name and gets the
            // letter O. If nothing follows the prefix, the kind's own letter is used.
            const std::string word = StripHexachromePrefix(name);
            m_channelLetter[i] = word.empty() ? KindChannelLetter(i, m_kind) : word.substr(0, 1);
        }
        ColorValue lab{};
        if (multi.GetColorantColor(i, &lab)) {
            std::memcpy(m_channelLab[i], lab.channels, 3 * sizeof(double));
            // The document's screen colour (Lab to the monitor profile), else
            // an approximation of our own.
            ColorValue screen{};
            // The kind is checked because the channels are read as 16-bit values next.
            if (document && document->ConvertColor(&screen, &lab, 17) && screen.kind == 0) {
                std::uint16_t rgb[3];
                std::memcpy(rgb, screen.channels, sizeof rgb);
                m_channelColor[i] = COLORREF(rgb[0] >> 8) | COLORREF(rgb[1] >> 8) << 8 | COLORREF(rgb[2] >> 8) << 16;
            } else {
                std::uint8_t rgb[3] = {};
                LabToRgbBytes(m_channelLab[i], rgb, 1.8);
                m_channelColor[i] = COLORREF(rgb[0]) | COLORREF(rgb[1]) << 8 | COLORREF(rgb[2]) << 16;
            }
        } else {
            // For kinds 13 to 16 the tables give black and leave the Lab entry at the zeros set
            // above.
            m_channelColor[i] = KindChannelColor(i, m_kind);
            KindChannelLab(i, m_kind, m_channelLab[i]);
        }
    }
    m_bLoaded = 1;
    return true;
}

std::int32_t CProfileChannelInfo::GetColorSpace() const { return m_bLoaded ? std::int32_t(m_colorSpace) : -1; }

bool CProfileChannelInfo::GetChannelLab(int i, double* lab) const
{
    if (!Has(i) || !lab)
        return false;
    std::memcpy(lab, m_channelLab[i], sizeof m_channelLab[i]);
    return true;
}

std::string CProfileChannelInfo::GetChannelLetter(int i) const { return Has(i) ? m_channelLetter[i] : m_strEmpty; }
std::string CProfileChannelInfo::GetChannelName(int i) const { return Has(i) ? m_channelName[i] : m_strEmpty; }
COLORREF CProfileChannelInfo::GetChannelColor(int i) const { return Has(i) ? m_channelColor[i] : 0; }
std::string CProfileChannelInfo::GetColorSpaceName() const { return m_bLoaded ? m_strSpaceName : m_strEmpty; }

// With a CMYK profile loaded, kind 2 gets that profile's letters and kind 0 the table's. If the
// kind matches but Has refuses the index, the result is empty and the table is not asked.
std::string CProfileChannelInfo::GetLetterForKind(int i, std::int32_t kind) const
{
    return m_bLoaded && kind == m_kind ? GetChannelLetter(i) : KindChannelLetter(i, kind);
}
std::string CProfileChannelInfo::GetNameForKind(int i, std::int32_t kind) const
{
    return m_bLoaded && kind == m_kind ? GetChannelName(i) : KindChannelName(i, kind);
}
std::string CProfileChannelInfo::GetKindNameForKind(std::int32_t kind) const
{
    return m_bLoaded && kind == m_kind ? GetColorSpaceName() : KindName(kind);
}
COLORREF CProfileChannelInfo::GetColorForKind(int i, std::int32_t kind) const
{
    return m_bLoaded && kind == m_kind ? GetChannelColor(i) : KindChannelColor(i, kind);
}
