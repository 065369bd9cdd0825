#pragma once
// Start-up shortcuts: XDG desktop entries. A shortcut is a ".desktop" file
// that starts a program with arguments; in an autostart folder the desktop
// starts it at log-in.

#include "engine/CmsBase.h"

#include <filesystem>
#include <string>

inline constexpr HRESULT E_ACCESSDENIED = static_cast<HRESULT>(0x80070005u);

// Writes the desktop entry link that starts target with arguments (blank-
// separated; each is quoted as the Exec rules need). description may be
// null (no Comment). Without overwrite an existing link is kept and the
// result is S_OK. Texts with control characters are refused (E_INVALIDARG)
// rather than written into the entry; the file is replaced atomically.
HRESULT CreateShortcut(const char* target, const char* link, const char* description, const char* arguments,
                       bool overwrite);

// The autostart folder for all users (the first $XDG_CONFIG_DIRS folder,
// default /etc/xdg, plus "autostart") when it is writable (made when
// missing), otherwise this user's ($XDG_CONFIG_HOME/autostart, made when
// missing). perUser tells which.
std::filesystem::path GetStartupFolder(bool* perUser = nullptr);

// The Exec value of a desktop entry (escaped and quoted, '%' doubled).
std::string DesktopExecValue(const std::string& program, const std::string& arguments);
