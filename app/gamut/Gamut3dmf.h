#pragma once
// 3DMF metafiles in text form for the gamut model: the writer stores the
// model group; the reader accepts what the writer produces (and skips other
// objects it does not know). Files are untrusted: sizes and counts are
// bounded, and any malformed input fails as a whole.

#include "app/gamut/GamutScene.h"

#include <filesystem>
#include <string>

bool WriteGamut3dmf(const GamutModel& model, std::string& text);
// Fails (and leaves model unchanged) on malformed text; error says why.
bool ReadGamut3dmf(const std::string& text, GamutModel& model, std::string* error = nullptr);

// Files: the writer never overwrites (an existing file is a failure); the
// reader refuses files larger than kMax3dmfBytes.
inline constexpr std::uintmax_t kMax3dmfBytes = 64u << 20;
bool SaveGamut3dmfFile(const GamutModel& model, const std::filesystem::path& path, std::string* error = nullptr);
bool LoadGamut3dmfFile(const std::filesystem::path& path, GamutModel& model, std::string* error = nullptr);
