#pragma once
// Tagged-text files: a tag line (never starting with a blank) followed by one
// value line that starts with a single blank. A tag line with no value is a
// header. Sessions, measured-patch files, black-generation files and
// white-point targets are all written in this form.
//
// Readers search for their tag from where the last read ended and wrap to
// the start once, so reading in written order is one pass over the file.
// Writers refuse what would break the line structure (a tag or text holding
// a line break, a tag starting with a blank); such a failure sets
// GetError() to EINVAL. A text holding a NUL byte or a carriage return is
// refused both ways: the format has no escape for them (and every C string
// would cut a NUL short), so a text that reads always writes back as it was
// read.

#include "core/CropPoint.h"
#include "core/StdioFileEx.h"
#include "engine/CmsTypes.h"

#include <cstdint>
#include <string>

class CSessionFile : public CStdioFileEx
{
public:
    CSessionFile() = default;

    // Opens as the base does; the next search starts at the beginning.
    BOOL Open(const std::filesystem::path& path, unsigned flags) override;

    // Tagged writers.
    BOOL WriteTag(const char* tag);
    BOOL WriteDouble(const char* tag, double value);
    BOOL WriteDoubles(const char* tag, int count, const double* values);
    BOOL WriteVector3(const char* tag, const double* values);
    BOOL WriteInt(const char* tag, int value);
    BOOL WriteUInt(const char* tag, unsigned value);
    BOOL WriteBool(const char* tag, BOOL value);
    BOOL WriteQuotedText(const char* tag, const char* text);
    BOOL WriteQuotedText(const char* tag, const std::string& text);
    BOOL WriteCropPoint(const char* tag, const CropPoint& point);
    // False (after the tag line) for kinds without a written form.
    BOOL WriteColor(const char* tag, const ColorValue& color);
    BOOL WriteColorSpace(const char* tag, std::uint32_t colorSpace);
    // Value lines without a tag (lists under a header).
    BOOL WriteDoublesValue(int count, const double* values);
    BOOL WriteVector3Value(const double* values);
    static std::string FormatByteChannels(int kind, int count, const ColorValue& color);

    // Tagged readers: false, output untouched, when the tag is missing.
    BOOL ReadDouble(const char* tag, double& value);
    BOOL ReadDoubles(const char* tag, int count, double* values);
    BOOL ReadVector3(const char* tag, double* values);
    BOOL ReadInt(const char* tag, int& value);
    BOOL ReadUInt(const char* tag, unsigned& value);
    BOOL ReadBool(const char* tag, BOOL& value);
    BOOL ReadQuotedText(const char* tag, std::string& text);
    BOOL ReadCropPoint(const char* tag, CropPoint& point);
    BOOL ReadColor(const char* tag, ColorValue& color);
    BOOL ReadColorSpace(const char* tag, std::uint32_t& colorSpace);

    // Value readers: convert the next line.
    BOOL ReadDoubleValue(double& value);
    // Keeps the values read before a failure.
    BOOL ReadDoublesValue(int count, double* values);
    BOOL ReadVector3Value(double* values);
    BOOL ReadIntValue(int& value);
    BOOL ReadUIntValue(unsigned& value);
    BOOL ReadBoolValue(BOOL& value);
    BOOL ReadQuotedTextValue(std::string& text);
    BOOL ReadCropPointValue(CropPoint& point);
    // Keeps the kind when the channels fail.
    BOOL ReadColorValue(ColorValue& color);
    BOOL ReadColorSpaceValue(std::uint32_t& colorSpace);

    // Places the file just behind the line equal to tag.
    BOOL FindTag(const char* tag);
    // The same, searching only from the current position to the end; a miss
    // leaves the position as it was. For the records of a list, which follow
    // one another: a record that is missing costs one pass, never one per
    // record still to come.
    BOOL FindTagAhead(const char* tag);
    // The first line, for the caller's check of the kind of file; the next
    // search starts behind it.
    BOOL ReadFirstLine(std::string& line);

private:
    BOOL WriteTagged(const char* tag, const std::string& valueLine);
    // Where a search for tag starts (the beginning before the first one);
    // -1 when none can.
    std::int64_t SearchStart(const char* tag);
    bool m_rewind = true;
};
