/*
 * Writes an image as PostScript text whose pixel data follows inline as hex digits.
 * WritePostScript works out the printed size in inches, writes a fixed preamble that defines
 * BeginImage, then the size definitions that procedure looks up, then the call itself. The
 * interpreter reads the pixels from the same file right after the call, so this order must not
 * change. Rows come from GetRowPointer one at a time.
 */
#include "input/imageformats/TiffImage.h"

#include <cstring>
#include <vector>

namespace {

// The preamble in two halves: the second preamble puts a comment between them.
constexpr char kPreambleHead[] = R"PS(%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%
% Start of invariant data preamble. The following code is identical
%  regardless of image size.
%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%


userdict begin

100 dict begin

% Define command to render the image.

/BeginImage {

  % Get graphic system into known state

  save /TheImageState exch def
  initgraphics

  % Get page image area

  newpath clippath pathbbox
  /URy exch def
  /URx exch def
  /LLy exch def
  /LLx exch def

  % Set the color space to CMYK data

  /DeviceCMYK setcolorspace

  % Create string to buffer image raster.

  /ImageString ImagePixelWidth 4 mul string def

  % Center the image in the printable area of the page.

  LLx LLy translate
  URx LLx sub ImageWidth  72 mul sub 2 div
  URy LLy sub ImageHeight 72 mul sub 2 div
  translate

  % Scale the image to the desired size.

  ImageWidth 72 mul ImageHeight 72 mul scale

  % Build the image dictionary and render the image

  <<
     /ImageType 1
     /Width  ImagePixelWidth
     /Height ImagePixelHeight
     /ImageMatrix  [ImagePixelWidth 0 0 ImagePixelHeight neg 0 ImagePixelHeight]
     /MultipleDataSources false
     /DataSource {currentfile ImageString readhexstring pop}
     /BitsPerComponent 8
     /Decode [0 1 0 1 0 1 0 1]
     /Interpolate false
  >> image

  % Put graphic system back into original state.

  TheImageState restore
} def


)PS";
// The first line closes the dictionary opened in the head and stores it in userdict as
// TheImageDict. The last line opens it again, so the size definitions written next land in it; it
// stays open until the end in the trailer text.
constexpr char kPreambleTail[] = R"PS(currentdict end /TheImageDict exch def

% End of userdict

end % userdict

%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%
% End of invariant data section.
%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%

userdict /TheImageDict get begin    % Get into correct context
)PS";
constexpr char kSaveComment[] = "% Save the TheImage dictionary\n\n";

void WriteText(std::FILE* file, const char* text) { std::fwrite(text, 1, std::strlen(text), file); }

// The same text as the first preamble with a single blank before "72" in the
// width's centring line.
void WriteSecondPreambleHead(std::FILE* file)
{
    static const char kTwoBlanks[] = "ImageWidth  72";
    // The preamble must keep this text with its two blanks, or the search returns null and the
    // lengths below make no sense. The first match is the centring line; the later scale line has
    // a single blank and does not match.
    const char* at = std::strstr(kPreambleHead, kTwoBlanks);
    std::fwrite(kPreambleHead, 1, static_cast<std::size_t>(at - kPreambleHead), file);
    WriteText(file, "ImageWidth 72");
    // Continues after the 14 characters of the matched text, leaving out its terminating zero.
    WriteText(file, at + sizeof kTwoBlanks - 1);
}

} // namespace

int CTiffImage::WritePostScript(double pageWidth, double pageHeight, std::FILE* file, const PostScriptFormat* format,
                                std::uint8_t firstPreamble)
{
    if (!file || format)
        return 21;
    if (isTiled)
        return 4;
    if (!handle || width == 0 || height == 0 || samplesPerPixel == 0 || bytesPerSample == 0)
        return 1;

    double printWidth, printHeight;
    // Unit 2 is pixels per inch and unit 3 pixels per centimetre, converted by 0.3937007 inches to
    // the centimetre. 3000 pixels at 300 per inch print 10 inches wide. Without a usable unit and
    // both resolutions, 72 pixels make an inch.
    if (resolutionUnit == 2 && xResolution > 0 && yResolution > 0) {
        printWidth = width / double(xResolution);
        printHeight = height / double(yResolution);
    } else if (resolutionUnit == 3 && xResolution > 0 && yResolution > 0) {
        printWidth = width / double(xResolution) * 0.3937007;
        printHeight = height / double(yResolution) * 0.3937007;
    } else {
        printWidth = width / 72.0;
        printHeight = height / 72.0;
    }
    // Keeps the proportions and lets the tighter side decide. On a page of 8 x 10, an image of 10
    // x 5 has aspect 0.5 against 1.25 and becomes 8 x 4, while one of 5 x 20 has aspect 4 and
    // becomes 2.5 x 10. A page side of zero or less turns the fitting off.
    if (fitToPage && (printWidth >= pageWidth || printHeight >= pageHeight) && pageWidth > 0 && pageHeight > 0) {
        const double imageAspect = printHeight / printWidth;
        const double pageAspect = pageHeight / pageWidth;
        if (imageAspect > pageAspect) {
            printHeight = pageHeight;
            printWidth = pageHeight / imageAspect;
        } else {
            printWidth = pageWidth;
            printHeight = pageWidth * imageAspect;
        }
    }

    WriteText(file, "\n\n");
    if (firstPreamble) {
        WriteText(file, kPreambleHead);
    } else {
        WriteSecondPreambleHead(file);
        WriteText(file, kSaveComment);
    }
    WriteText(file, kPreambleTail);
    std::fprintf(file, "/ImagePixelWidth  %d     def\n", int(width));
    std::fprintf(file, "/ImagePixelHeight  %d     def\n", int(height));
    std::fprintf(file, "/ImageWidth   %3.5f     def\n", printWidth);
    std::fprintf(file, "/ImageHeight   %3.5f     def\n", printHeight);
    // From here the image procedure consumes the file through readhexstring, which skips
    // characters that are not hex digits, so blank lines and line breaks among the data do no
    // harm.
    WriteText(file, "BeginImage\n\n");

    static const char kDigits[] = "0123456789ABCDEF";
    // Room for every sample's two digits plus a line break after each 20th
    // pixel, wherever the count across rows puts them.
    std::vector<char> line(std::size_t(width) / 20 * 2 + std::size_t(samplesPerPixel) * width * 2 + 22);
    // Counts on across rows, so breaks fall at different places in each. With 30 pixels to a row,
    // the first breaks after its pixel 20, the second after its pixels 10 and 30.
    std::uint32_t pixelCount = 0;
    for (std::uint32_t row = 0; row < height; ++row) {
        const std::uint8_t* pixels = GetRowPointer(row);
        if (!pixels)
            return 1;
        char* out = line.data();
        for (std::uint32_t x = 0; x < width; ++x) {
            for (std::uint16_t s = 0; s < samplesPerPixel; ++s) {
                const std::uint8_t* sample = pixels + (std::size_t(x) * samplesPerPixel + s) * bytesPerSample;
                // 16-bit samples are held in host order: print their high byte,
                // which is what the 8 bits the image procedure reads mean.
                std::uint8_t value = sample[0];
                // A 16-bit sample of 0xABCD is printed as AB.
                if (bytesPerSample == 2) {
                    std::uint16_t v;
                    std::memcpy(&v, sample, 2);
                    value = static_cast<std::uint8_t>(v >> 8);
                }
                *out++ = kDigits[value >> 4];
                *out++ = kDigits[value & 15];
            }
            if (++pixelCount % 20 == 0) {
                *out++ = '\n';
                *out++ = ' ';
            }
        }
        std::fwrite(line.data(), 1, static_cast<std::size_t>(out - line.data()), file);
    }
    WriteText(file, "\n\n");
    // A null trailer writes nothing, which leaves it to the caller to close the dictionary opened
    // by the preamble.
    WriteText(file, trailerText ? trailerText : "");
    return 0;
}
