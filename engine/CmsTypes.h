#pragma once
// Records exchanged with the colour engine. Byte layouts are fixed: programs
// store and compare them, so every size is checked below.

#include <cstddef>
#include <cstdint>
#include <type_traits>

// ICC signatures as 32-bit numbers, first character most significant.
constexpr std::uint32_t CmsSig(const char (&s)[5])
{
    return (std::uint32_t(std::uint8_t(s[0])) << 24) | (std::uint32_t(std::uint8_t(s[1])) << 16) |
           (std::uint32_t(std::uint8_t(s[2])) << 8) | std::uint32_t(std::uint8_t(s[3]));
}

namespace CmsSignature {
// colour spaces
constexpr std::uint32_t RGB = CmsSig("RGB ");
constexpr std::uint32_t CMYK = CmsSig("CMYK");
constexpr std::uint32_t CMY = CmsSig("CMY ");
constexpr std::uint32_t Lab = CmsSig("Lab ");
constexpr std::uint32_t XYZ = CmsSig("XYZ ");
constexpr std::uint32_t Gray = CmsSig("GRAY");
constexpr std::uint32_t Yxy = CmsSig("Yxy ");
constexpr std::uint32_t Luv = CmsSig("Luv ");
constexpr std::uint32_t HLS = CmsSig("HLS ");
constexpr std::uint32_t HSV = CmsSig("HSV ");
constexpr std::uint32_t Clr2 = CmsSig("2CLR");
constexpr std::uint32_t Clr3 = CmsSig("3CLR");
constexpr std::uint32_t Clr4 = CmsSig("4CLR");
constexpr std::uint32_t Clr5 = CmsSig("5CLR");
constexpr std::uint32_t Clr6 = CmsSig("6CLR");
constexpr std::uint32_t Clr7 = CmsSig("7CLR");
constexpr std::uint32_t Clr8 = CmsSig("8CLR");
constexpr std::uint32_t Clr9 = CmsSig("9CLR");
constexpr std::uint32_t ClrA = CmsSig("ACLR");
constexpr std::uint32_t ClrB = CmsSig("BCLR");
constexpr std::uint32_t ClrC = CmsSig("CCLR");
constexpr std::uint32_t ClrD = CmsSig("DCLR");
constexpr std::uint32_t ClrE = CmsSig("ECLR");
constexpr std::uint32_t ClrF = CmsSig("FCLR");
// device classes
constexpr std::uint32_t Printer = CmsSig("prtr");
constexpr std::uint32_t Monitor = CmsSig("mntr");
constexpr std::uint32_t Scanner = CmsSig("scnr");
constexpr std::uint32_t Link = CmsSig("link");
constexpr std::uint32_t ColorSpace = CmsSig("spac");
constexpr std::uint32_t Abstract = CmsSig("abst");
constexpr std::uint32_t NamedColor = CmsSig("nmcl");
// tags the programs look at
constexpr std::uint32_t ShortNameTag = CmsSig("xSHN");
constexpr std::uint32_t DevsTag = CmsSig("DEVS");
constexpr std::uint32_t DevdTag = CmsSig("DEVD");
constexpr std::uint32_t SrcsTag = CmsSig("SRCS");
constexpr std::uint32_t MdatTag = CmsSig("Mdat");
constexpr std::uint32_t VcgtTag = CmsSig("vcgt");
constexpr std::uint32_t ChadTag = CmsSig("chad");
constexpr std::uint32_t WtptTag = CmsSig("wtpt");
constexpr std::uint32_t Ncl2Tag = CmsSig("ncl2");
constexpr std::uint32_t CprtTag = CmsSig("cprt");
constexpr std::uint32_t DescTag = CmsSig("desc");
constexpr std::uint32_t A2B0Tag = CmsSig("A2B0");
constexpr std::uint32_t A2B1Tag = CmsSig("A2B1");
constexpr std::uint32_t A2B2Tag = CmsSig("A2B2");
} // namespace CmsSignature

// One colour: 24 bytes of channels, a kind saying how to read them, and a
// reserved word the helpers write as 0.
struct ColorValue
{
    std::uint8_t channels[24];
    std::int32_t kind;
    std::uint32_t reserved;
};
static_assert(sizeof(ColorValue) == 32 && std::is_standard_layout_v<ColorValue>);

namespace ColorKind {
constexpr std::int32_t Rgb16 = 0;    // 3 x uint16 0..65535
constexpr std::int32_t RgbDouble = 1; // 3 x double 0..255
constexpr std::int32_t Cmyk16 = 2;   // 4 x uint16
constexpr std::int32_t Cmy16 = 3;    // 3 x uint16
constexpr std::int32_t Hls = 4;
constexpr std::int32_t Hsv = 5;
constexpr std::int32_t Lab16 = 6;    // 3 x uint16, L = v*100/65535, a = v/256 - 128
constexpr std::int32_t LabDouble = 7; // 3 x double
constexpr std::int32_t Luv = 8;
constexpr std::int32_t Yxy = 9;
constexpr std::int32_t YxyDouble = 10; // 3 x double Y, x, y
constexpr std::int32_t Xyz16 = 11;   // 3 x uint16, value(0..1) * 65535
constexpr std::int32_t Gray16 = 12;  // 1 x uint16, value * 65535
constexpr std::int32_t Clr5 = 13;    // 13..19: 5..11 channels, one byte each
constexpr std::int32_t Clr11 = 19;
} // namespace ColorKind

// The ICC header with every 32-bit field as a native number (the engine
// decodes the big-endian file fields). 128 bytes in ICC order.
struct IccProfileHeader
{
    std::uint32_t size;             // 0
    std::uint32_t cmmType;          // 4
    std::uint32_t version;          // 8: 4.0 = 0x04000000
    std::uint32_t deviceClass;      // 12
    std::uint32_t colorSpace;       // 16
    std::uint32_t connectionSpace;  // 20
    std::uint16_t dateTime[6];      // 24: year, month, day, hours, minutes, seconds
    std::uint32_t magic;            // 36: 'acsp'
    std::uint32_t platform;         // 40
    std::uint32_t flags;            // 44
    std::uint32_t manufacturer;     // 48
    std::uint32_t model;            // 52
    std::uint32_t attributes[2];    // 56: high word first
    std::uint32_t renderingIntent;  // 64
    std::int32_t illuminant[3];     // 68: s15Fixed16 X, Y, Z
    std::uint32_t creator;          // 80
    std::uint8_t profileId[16];     // 84
    std::uint8_t reserved[28];      // 100
};
static_assert(sizeof(IccProfileHeader) == 128);
static_assert(offsetof(IccProfileHeader, renderingIntent) == 64);
static_assert(offsetof(IccProfileHeader, profileId) == 84);

// One tag-table entry as the engine reports it: 12 bytes, signature first.
struct CmsTagEntry
{
    std::uint32_t signature;
    std::uint32_t offset;
    std::uint32_t size;
};
static_assert(sizeof(CmsTagEntry) == 12);

// A bitmap handed to a compiled transform, passed by value.
struct EngineBitmapDesc
{
    std::int32_t format; // one of CmsPixelFormat
    std::int32_t width;  // pixels
    std::int32_t height; // rows
    std::int32_t stride; // bytes per row
};
static_assert(sizeof(EngineBitmapDesc) == 16);

namespace CmsPixelFormat {
constexpr std::int32_t Rgb8 = 0x2101;
constexpr std::int32_t Rgb16 = 0x2901;    // host byte order
constexpr std::int32_t Bgr8 = 0xA101;     // DIB order
constexpr std::int32_t Cmyk8 = 0x0802;
constexpr std::int32_t Cmyk16 = 0x6A02;   // host byte order
constexpr std::int32_t Cmyk16Alt = 0x2A02; // one caller's spelling of Cmyk16
constexpr std::int32_t Kymc8 = 0x8802;    // CMYK 8-bit, channels reversed
constexpr std::int32_t Lab8 = 0x2108;     // L*255/100, a+128, b+128
constexpr std::int32_t Clr5_8 = 0x2211;
constexpr std::int32_t Clr6_8 = 0x2312;
constexpr std::int32_t Clr7_8 = 0x2413;
constexpr std::int32_t Clr8_8 = 0x2514;
} // namespace CmsPixelFormat

// Criteria of a profile search; fields with their presence bit clear are
// ignored.
struct ProfileSearchCriteria
{
    std::uint32_t version;       // 0: native, e.g. 0x02100000
    std::uint32_t reserved0;     // 4
    std::uint32_t deviceClass;   // 8
    std::uint32_t colorSpace;    // 12
    std::uint8_t reserved1[24];  // 16
    std::uint32_t presentFields; // 40: CmsSearchBits
    std::uint32_t reserved2;     // 44
};
static_assert(sizeof(ProfileSearchCriteria) == 48);

namespace CmsSearchBits {
constexpr std::uint32_t DeviceClass = 0x02;
constexpr std::uint32_t ColorSpace = 0x04;
constexpr std::uint32_t Version = 0x100;
} // namespace CmsSearchBits

namespace CmsRenderingIntent {
constexpr std::int32_t Perceptual = 0;
constexpr std::int32_t RelativeColorimetric = 1;
constexpr std::int32_t Saturation = 2;
constexpr std::int32_t AbsoluteColorimetric = 3;
} // namespace CmsRenderingIntent

// Open option of ICmsProfile::OpenProfileEx: the object is for reading only
// and cannot be saved in place.
constexpr std::uint32_t kCmsOpenReadOnly = 32;
