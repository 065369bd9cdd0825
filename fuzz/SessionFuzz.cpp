// Tagged-text files (sessions, measured patches, white-point targets): tag
// searches and every value reader, in the order a session load uses them and
// in an order the input picks; values that read must write back and read the
// same.

#include "core/CropPoint.h"
#include "core/SessionFile.h"
#include "fuzz/FuzzSupport.h"

#include <cstring>
#include <set>
#include <string>
#include <vector>

namespace {

// Reads tag with one of the readers; what reads must survive a round trip.
void ReadAs(CSessionFile& file, const std::string& tag, unsigned kind)
{
    // The values go into locals and are dropped; nothing is compared here. The calls themselves
    // are the test, and a reader that fails is accepted.
    const char* t = tag.c_str();
    double d[8];
    int i = 0;
    unsigned u = 0;
    BOOL b = 0;
    std::string text;
    CropPoint crop{};
    ColorValue color{};
    std::uint32_t space = 0;
    switch (kind % 10) {
    case 0:
        file.ReadDouble(t, d[0]);
        break;
    case 1:
        // The count runs from 1 to 8 and must not exceed the size of d. Kind 71 gives case 1 and 1
        // + 71 / 10 % 8 = 8, which fills the array exactly.
        file.ReadDoubles(t, 1 + static_cast<int>(kind / 10 % 8), d);
        break;
    case 2:
        file.ReadVector3(t, d);
        break;
    case 3:
        file.ReadInt(t, i);
        break;
    case 4:
        file.ReadUInt(t, u);
        break;
    case 5:
        file.ReadBool(t, b);
        break;
    case 6:
        file.ReadQuotedText(t, text);
        break;
    case 7:
        file.ReadCropPoint(t, crop);
        break;
    case 8:
        file.ReadColor(t, color);
        break;
    default:
        file.ReadColorSpace(t, space);
        break;
    }
}

// A value read from the input, written by the writer and read back.
void RoundTrip(const std::string& text, int number, const CropPoint& crop)
{
    const auto path = fuzz::ScratchDir() / "roundtrip.txt";
    {
        // Scoped and closed before the file is opened again, so that the reader sees everything
        // written.
        CSessionFile out;
        if (!out.Open(path, CStdioFileEx::modeCreate | CStdioFileEx::modeWrite))
            return;
        // The result is kept, not failed at once, because a text with a line break or a NUL may be
        // refused. The number and the crop point have no such excuse.
        const bool wroteText = out.WriteQuotedText("text", text);
        if (!out.WriteInt("number", number) || !out.WriteCropPoint("crop", crop) || !out.Close())
            fuzz::Fail("writing plain values failed");
        // strpbrk stops at the first NUL, so the separate find is needed: for "a", NUL, line feed
        // it sees only "a" and finds no break, but the refusal is still allowed because of the
        // NUL.
        if (!wroteText && !std::strpbrk(text.c_str(), "\r\n") && text.find('\0') == std::string::npos)
            fuzz::Fail("a text without line breaks was refused");
        if (wroteText && text.find('\0') != std::string::npos)
            fuzz::Fail("a text holding a NUL was written");
    }
    CSessionFile in;
    if (!in.Open(path, CStdioFileEx::modeRead))
        fuzz::Fail("cannot reopen what was written");
    std::string t;
    int n = 0;
    CropPoint c{};
    if (!in.ReadInt("number", n) || n != number)
        fuzz::Fail("an integer did not read back");
    if (!in.ReadCropPoint("crop", c) || c.marker != crop.marker || c.corner != crop.corner ||
        c.column != crop.column || c.row != crop.row)
        fuzz::Fail("a crop point did not read back");
    // Read last although it was written first, so the tag search is not simply following the file.
    // A false return passes, since the text may have been refused; a different text does not.
    if (in.ReadQuotedText("text", t) && t != text)
        fuzz::Fail("a quoted text did not read back");
}

} // namespace

// Three passes over the same bytes: the fixed order of a session load, the input's own lines as
// tags, and a mixed run of value readers. What the second pass leaves in text, number and crop
// goes to RoundTrip at the end.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const auto path = fuzz::ScratchFile("session.psn", data, size);
    const std::uint32_t hash = fuzz::HashOf(data, size);

    // As a session load reads it.
    {
        CSessionFile file;
        if (!file.Open(path, CStdioFileEx::modeRead))
            return 0;
        std::string first;
        file.ReadFirstLine(first);
        int wizard = 0, page = 0;
        if (file.FindTag("QuarelProofSessionV1.4")) {
            file.ReadInt("CurrentWizard", wizard);
            file.ReadInt("CurrentWizardPage", page);
        }
        std::string text;
        // The result is not tested, unlike the search above, so the four reads below also run on
        // files without this section.
        file.FindTag("QuarelProofScanData");
        file.ReadInt("refTargetClass", page);
        file.ReadQuotedText("refTargetPath", text);
        file.ReadQuotedText("scannedImagePath", text);
        file.ReadInt("ExposureAdjustment", page);
    }

    // Every tag line of the input (a few dozen at most), each with a reader
    // the input picks, then the lines in order through the value readers.
    std::vector<std::string> tags;
    {
        // Drops repeated lines while tags keeps the order of the input: lines a, a, b give a, b.
        std::set<std::string> seen;
        std::size_t start = 0;
        while (start < size && tags.size() < 32) {
            std::size_t end = start;
            while (end < size && data[end] != '\n')
                ++end;
            // Cuts out one line without its line feed. For "crop", CR, LF the end is 5, the CR is
            // then dropped, and the next start is 6. A last line without a line feed ends at size.
            std::string line(reinterpret_cast<const char*>(data) + start, end - start);
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            // Lines holding a NUL are left out because the readers get the tag through c_str,
            // which would end there. The insert stands last, so only lines that pass the other
            // tests are remembered.
            if (!line.empty() && line[0] != ' ' && line.find('\0') == std::string::npos && seen.insert(line).second)
                tags.push_back(line);
            start = end + 1;
        }
    }
    std::string text;
    int number = 0;
    CropPoint crop{};
    {
        CSessionFile file;
        if (!file.Open(path, CStdioFileEx::modeRead))
            fuzz::Fail("a file that opened once did not open again");
        // The shift binds before the XOR, and k % 24 keeps it below the width of hash. With hash
        // 16 and k = 1 this is 8 ^ 7 = 15, so ReadAs takes case 5, ReadBool.
        for (std::size_t k = 0; k < tags.size(); ++k)
            ReadAs(file, tags[k], hash >> (k % 24) ^ static_cast<unsigned>(k * 7));
        for (const auto& tag : tags) {
            file.ReadQuotedText(tag.c_str(), text);
            file.ReadInt(tag.c_str(), number);
            file.ReadCropPoint(tag.c_str(), crop);
        }
        std::string first;
        file.ReadFirstLine(first);
        ColorValue color{};
        double d[8];
        // The bound ends the loop even if a reader keeps succeeding without moving forward.
        for (int k = 0; k < 200; ++k) {
            BOOL ok = false;
            // The unsigned product wraps, which is well defined, so an input repeats the same
            // order of readers each time.
            switch ((hash + k * 2654435761u) % 7) {
            case 0:
                ok = file.ReadColorValue(color);
                break;
            case 1:
                // Counts run from 0 to 7, so an empty read is tried too and d is never overrun.
                ok = file.ReadDoublesValue(static_cast<int>(k % 8), d);
                break;
            case 2:
                ok = file.ReadVector3Value(d);
                break;
            case 3: {
                unsigned u;
                ok = file.ReadUIntValue(u);
                break;
            }
            case 4: {
                std::string t;
                ok = file.ReadQuotedTextValue(t);
                break;
            }
            case 5: {
                CropPoint c;
                ok = file.ReadCropPointValue(c);
                break;
            }
            default: {
                std::uint32_t s;
                ok = file.ReadColorSpaceValue(s);
                break;
            }
            }
            // A failed read alone does not stop the loop: the next reader goes on from where the
            // file stands. It ends early only when a read fails at the end of the file.
            if (!ok && file.GetPosition() >= file.GetLength())
                break;
        }
    }
    RoundTrip(text, number, crop);
    return 0;
}
