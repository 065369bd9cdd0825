#pragma once
// Client side of the colour engine: CMM instances, opening profiles and
// reading their header, description and tags, writing descriptions and the
// private short name, translating bitmaps. Paths are UTF-8 ("ANSI" on this
// platform) and reach the engine as UTF-16. Every engine object made here is
// released before returning; objects passed in stay the caller's.

#include "engine/CmsInterfaces.h"

#include <cstdint>
#include <string>

// UTF-8 to UTF-16. Invalid sequences become U+FFFD.
std::u16string AnsiToWide(const std::string& text);
// Buffer form: converts into at most bufferSize characters (terminator
// included; the code page is ignored, text is always UTF-8). Returns buffer.
char16_t* AnsiToWide(char16_t* buffer, const char* text, int bufferSize, unsigned codePage = 0);
// UTF-16 (null-terminated, may be null) to UTF-8.
std::string WideToAnsi(const char16_t* text);
// Frees a task-memory block held in *holder and clears the holder.
void FreeCoTaskMemPtr(void** holder);
// File name without folder and extension.
std::string FileTitleOf(const std::string& path);

// Why the last helper here (or engine call) failed on this thread: the
// engine's reason or the helper's own, naming the file, tag, size or intent
// at fault. Each helper starts afresh, so read it right after a failure;
// empty when nothing recorded a reason.
std::string GetLastEngineError();

// Where CreateCmmInstance shows the engine's text when an instance cannot be
// made (GetLastEngineError says why). The UI installs a message box; the
// default writes to stderr.
using CmmMessageHook = void (*)(const std::string& text);
void SetCmmMessageHook(CmmMessageHook hook);

HRESULT CreateCmmInstance(ICmsObject* engine, ICmsUnknown** instance, BOOL wantVersion4);
HRESULT CreateProfileLoader(ICmsProfile** loader, BOOL wantVersion4);
HRESULT OpenEngineProfile(const char* path, ICmsProfileObject** profile, ICmsProfile* loader = nullptr);
HRESULT ReadProfileHeader(const char* path, IccProfileHeader* header);
HRESULT GetProfileFilePath(std::string& path, ICmsUnknown* object);
HRESULT GetProfileFileDescription(const char* path, std::string& description);
HRESULT WriteProfileDescription(const char* path, const char* description, const char* shortName);
BOOL SetProfileShortName(ICmsEditableProfile* profile, const char* text);
BOOL ProfileHasTag(ICmsProfileObject* profile, std::uint32_t signature);
BOOL ProfileFileHasTag(const char* path, std::uint32_t signature);
// Version 4.0 or 4.1 by the header of an opened profile; false without one.
BOOL IsV4Profile(ICmsProfileObject* profile);
BOOL IsV4ProfileFile(const char* path);
BOOL IsDeviceLinkProfileFile(const char* path);
HRESULT TranslateBitmap(ICmsTranslator* translator, EngineBitmapDesc source, std::uint32_t sourceBytes,
                        const void* sourceBits, EngineBitmapDesc target, std::uint32_t targetBytes, void* targetBits,
                        std::int32_t flag);
