#pragma once
// Text helpers of the engine: UTF-16 at the interface, UTF-8 paths inside.

#include "engine/CmsBase.h"

#include <filesystem>
#include <string>

namespace cms {

std::string Utf16ToUtf8(const std::u16string& text);
std::u16string Utf8ToUtf16(const std::string& text);
std::u16string WideToUtf16(const std::wstring& text);

// A NUL-terminated UTF-16 text (null: empty) as a string.
std::u16string ToU16(const char16_t* text);

// Copies of texts in task memory, NUL-terminated; null when memory runs out.
char16_t* TaskString(const std::u16string& text);
char* TaskString(const std::string& text);

// A UTF-16 path from a caller as a filesystem path; false for null or empty.
bool PathFromUtf16(const char16_t* text, std::filesystem::path* out);

// Signatures as text, e.g. "RGB " (used for settings keys and messages).
std::string SignatureText(std::uint32_t signature);

} // namespace cms
