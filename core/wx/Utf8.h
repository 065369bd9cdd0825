#pragma once
// wx text and the UTF-8 std::strings the wx-free layers use.

#include <string>

#include <wx/string.h>

inline wxString Utf8ToWx(const std::string& text) { return wxString::FromUTF8(text.c_str()); }
inline std::string WxToUtf8(const wxString& text) { return std::string(text.utf8_str()); }
