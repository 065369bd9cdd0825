#pragma once
// The resources compiled into a program (see resources/README.md): string
// tables, XRC templates, packed pictures. The program registers its table
// once at start-up; lookups go through here.

#include <cstddef>
#include <cstdint>
#include <vector>

#include <wx/bitmap.h>
#include <wx/image.h>
#include <wx/string.h>

#include "core/wx/ResourceBlock.h"

// Makes module the current resource module; language picks strings.<lang>.txt.
// Loads the module's XRC files into wxXmlResource (handlers included).
// A program that differs from another in a few resources names that one as
// its fallback: blocks and templates the module lacks come from there, its
// own templates win over same-named ones, and its string table stands alone.
void SetResourceModule(const ResourceModule* module, const char* language = "en",
                       const ResourceModule* fallback = nullptr);
const ResourceModule* GetResourceModule();
const ResourceModule* GetFallbackResourceModule();

const ResourceBlock* FindResourceBlock(const char* type, int id);
const ResourceBlock* FindResourceFile(const char* name);

// The string table entry, false (and empty text) when there is none.
bool LoadStringResource(unsigned id, wxString& text);
wxString LoadStringResource(unsigned id);

// Replaces the string table by the given "id<TAB>text" lines (tests, other
// programs). Escapes in text: \n, \t, \\.
void SetStringTableText(const char* text, std::size_t size);

// Packed pictures: "GZDATA" blocks are one gzip member holding a BMP file.
// The unpacked BMP bytes; empty when the block is missing or damaged.
std::vector<std::uint8_t> LoadGzipResource(int id, std::uint32_t* size = nullptr);
wxBitmap LoadGzipBitmap(int id);
// A plain "BITMAP" block (a BMP file).
wxBitmap LoadBitmapResource(int id);
// Any BMP held in memory, checked before wx sees it.
wxImage ImageFromBmpBytes(const std::uint8_t* data, std::size_t size);
