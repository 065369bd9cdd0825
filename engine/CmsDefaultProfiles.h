#pragma once
// The engine's default profiles: the user's registered choice per data
// colour space (kept in the engine's settings file), and the profiles the
// engine makes itself and installs at first use so a fresh machine works.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace cms {

// $XDG_CONFIG_HOME/Norvel/engine-defaults.conf (HOME/.config when unset).
std::filesystem::path EngineSettingsFile();
// $XDG_DATA_HOME/Norvel/engine (HOME/.local/share when unset).
std::filesystem::path EngineDataFolder();
// $XDG_DATA_HOME/icc, then icc and color/icc under each $XDG_DATA_DIRS entry.
std::vector<std::filesystem::path> SystemColorFolders();

bool RegisterDefaultProfile(std::uint32_t colorSpace, const std::filesystem::path& path, std::string* why);
std::optional<std::filesystem::path> RegisteredDefaultProfile(std::uint32_t colorSpace);

// The engine-made profile of a colour space ('RGB ', 'CMYK', 'Lab '),
// written into the data folder when missing or damaged. False for other
// spaces or when it cannot be written.
bool EnsureEngineProfile(std::uint32_t colorSpace, std::filesystem::path* path, std::string* why);

// The bytes of the engine-made profile of a colour space, as
// EnsureEngineProfile writes them.
bool EngineProfileImage(std::uint32_t colorSpace, std::vector<std::uint8_t>* image, std::string* why);

} // namespace cms
