/*
 * Converts text between UTF-8, UTF-16 and wide strings and copies it into task memory. Malformed
 * text does not fail a conversion but turns into U+FFFD. The two conversions to UTF-16 pass code
 * points to AppendCodePoint, which splits those above 0xFFFF into surrogate pairs; Utf16ToUtf8
 * joins such pairs before it writes bytes. TaskString results come from CmsTaskAlloc and are
 * released with CmsTaskFree.
 */
#include "engine/CmsText.h"

#include <cstdlib>

namespace cms {

std::string Utf16ToUtf8(const std::u16string& text)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        std::uint32_t c = text[i];
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
            // D83D DE00 gives 0x10000 + 0xF400 + 0x200 = U+1F600; the extra step of i skips the
            // low half.
            c = 0x10000 + ((c - 0xD800) << 10) + (std::uint32_t(text[i + 1]) - 0xDC00);
            ++i;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            c = 0xFFFD; // lone surrogate
        }
        if (c < 0x80) {
            out += char(c);
        } else if (c < 0x800) {
            // The lead byte marks the length and each later byte carries six bits: U+00E9 becomes
            // C3 A9.
            out += char(0xC0 | (c >> 6));
            out += char(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += char(0xE0 | (c >> 12));
            out += char(0x80 | ((c >> 6) & 0x3F));
            out += char(0x80 | (c & 0x3F));
        } else {
            out += char(0xF0 | (c >> 18));
            out += char(0x80 | ((c >> 12) & 0x3F));
            out += char(0x80 | ((c >> 6) & 0x3F));
            out += char(0x80 | (c & 0x3F));
        }
    }
    return out;
}

static void AppendCodePoint(std::u16string& out, std::uint32_t c)
{
    if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))
        c = 0xFFFD;
    if (c >= 0x10000) {
        c -= 0x10000;
        out += char16_t(0xD800 + (c >> 10));
        out += char16_t(0xDC00 + (c & 0x3FF));
    } else {
        out += char16_t(c);
    }
}

std::u16string Utf8ToUtf16(const std::string& text)
{
    // Malformed, overlong and surrogate sequences each become one U+FFFD and
    // decoding resumes at the next byte.
    static const std::uint32_t minimum[5] = {0, 0, 0x80, 0x800, 0x10000};
    std::u16string out;
    out.reserve(text.size());
    const auto* s = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t n = text.size();
    for (std::size_t i = 0; i < n;) {
        const unsigned char b = s[i];
        std::uint32_t c = 0xFFFD;
        // The lead byte's top bits give the length. A stray continuation byte or one from F8 up
        // gets 0 and falls to the last branch.
        int len = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 0;
        if (len == 1) {
            c = b;
        } else if (len > 1 && i + std::size_t(len) <= n) {
            // The mask keeps the lead byte's payload: 0x1F, 0x0F or 0x07 for lengths 2, 3 and 4.
            // E2 82 AC builds 0x2, 0x82, then 0x20AC.
            std::uint32_t v = b & (0x7F >> len);
            bool ok = true;
            for (int k = 1; k < len; ++k) {
                if ((s[i + std::size_t(k)] & 0xC0) != 0x80) {
                    ok = false;
                    break;
                }
                v = (v << 6) | (s[i + std::size_t(k)] & 0x3F);
            }
            // C0 80 decodes to 0, below the 0x80 that two bytes must reach, so it is refused as
            // overlong.
            if (ok && v >= minimum[len] && v <= 0x10FFFF && !(v >= 0xD800 && v <= 0xDFFF))
                c = v;
            else
                len = 1;
        } else {
            len = 1;
        }
        i += std::size_t(len);
        AppendCodePoint(out, c);
    }
    return out;
}

std::u16string WideToUtf16(const std::wstring& text)
{
    std::u16string out;
    for (wchar_t w : text)
        AppendCodePoint(out, static_cast<std::uint32_t>(w));
    return out;
}

std::u16string ToU16(const char16_t* text)
{
    return text ? std::u16string(text) : std::u16string();
}

// The size counts the terminator, so even an empty text gets a block of its own.
char16_t* TaskString(const std::u16string& text)
{
    auto* p = static_cast<char16_t*>(CmsTaskAlloc((text.size() + 1) * sizeof(char16_t)));
    if (!p)
        return nullptr;
    std::memcpy(p, text.data(), text.size() * sizeof(char16_t));
    p[text.size()] = 0;
    return p;
}

char* TaskString(const std::string& text)
{
    auto* p = static_cast<char*>(CmsTaskAlloc(text.size() + 1));
    if (!p)
        return nullptr;
    std::memcpy(p, text.data(), text.size());
    p[text.size()] = 0;
    return p;
}

bool PathFromUtf16(const char16_t* text, std::filesystem::path* out)
{
    // On failure out is left alone.
    if (!text || !*text)
        return false;
    *out = std::filesystem::path(Utf16ToUtf8(text));
    return true;
}

// The highest byte comes first, so 0x52474220 gives "RGB "; unprintable bytes show as '?'.
std::string SignatureText(std::uint32_t s)
{
    std::string t;
    for (int shift = 24; shift >= 0; shift -= 8) {
        const char c = char((s >> shift) & 0xFF);
        t += (c >= 0x20 && c < 0x7F) ? c : '?';
    }
    return t;
}

} // namespace cms
