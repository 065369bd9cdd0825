#include "core/wx/ResourceModule.h"

#include "core/GzipResource.h"

#include <wx/log.h>
#include <wx/mstream.h>
#include <wx/xml/xml.h>
#include <wx/xrc/xmlres.h>


#include <cstring>
#include <map>
#include <mutex>

namespace {

const ResourceModule* g_module = nullptr;
std::map<unsigned, wxString> g_strings;

void ParseStringTable(const char* text, std::size_t size)
{
    g_strings.clear();
    std::size_t pos = 0;
    while (pos < size) {
        std::size_t end = pos;
        while (end < size && text[end] != '\n')
            ++end;
        std::string line(text + pos, end - pos);
        pos = end + 1;
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.empty() || line[0] == '#')
            continue;
        const auto tab = line.find('\t');
        if (tab == std::string::npos || tab == 0 || tab > 9)
            continue;
        unsigned long id = 0;
        bool ok = true;
        for (std::size_t i = 0; i < tab; ++i) {
            if (line[i] < '0' || line[i] > '9') {
                ok = false;
                break;
            }
            id = id * 10 + static_cast<unsigned>(line[i] - '0');
        }
        if (!ok || id > 0xFFFF)
            continue;
        std::string value;
        for (std::size_t i = tab + 1; i < line.size(); ++i) {
            if (line[i] == '\\' && i + 1 < line.size()) {
                const char c = line[++i];
                value += c == 'n' ? '\n' : c == 't' ? '\t' : c;
            } else {
                value += line[i];
            }
        }
        g_strings[static_cast<unsigned>(id)] = wxString::FromUTF8(value);
    }
}

} // namespace

void SetResourceModule(const ResourceModule* module, const char* language)
{
    g_module = module;
    g_strings.clear();
    if (!module)
        return;
    const std::string table = std::string("strings.") + (language ? language : "en") + ".txt";
    if (const auto* block = FindResourceFile(table.c_str()))
        ParseStringTable(reinterpret_cast<const char*>(block->data), block->size);

    auto* xrc = wxXmlResource::Get();
    static bool handlers = false;
    if (!handlers) {
        xrc->InitAllHandlers();
        handlers = true;
    }
    for (std::size_t i = 0; i < module->count; ++i) {
        const auto& b = module->blocks[i];
        const std::size_t len = std::strlen(b.name);
        if (std::strcmp(b.type, "FILE") != 0 || len < 4 || std::strcmp(b.name + len - 4, ".xrc") != 0)
            continue;
        wxMemoryInputStream in(b.data, b.size);
        auto* doc = new wxXmlDocument;
        if (!doc->Load(in)) {
            delete doc;
            continue;
        }
        xrc->Unload(b.name);
        xrc->LoadDocument(doc, b.name); // takes the document
    }
}

const ResourceModule* GetResourceModule() { return g_module; }

const ResourceBlock* FindResourceBlock(const char* type, int id)
{
    if (!g_module || !type)
        return nullptr;
    for (std::size_t i = 0; i < g_module->count; ++i) {
        const auto& b = g_module->blocks[i];
        if (b.id == id && std::strcmp(b.type, type) == 0)
            return &b;
    }
    return nullptr;
}

const ResourceBlock* FindResourceFile(const char* name)
{
    if (!g_module || !name)
        return nullptr;
    for (std::size_t i = 0; i < g_module->count; ++i) {
        const auto& b = g_module->blocks[i];
        if (std::strcmp(b.name, name) == 0)
            return &b;
    }
    return nullptr;
}

bool LoadStringResource(unsigned id, wxString& text)
{
    const auto it = g_strings.find(id);
    if (it == g_strings.end()) {
        text.clear();
        return false;
    }
    text = it->second;
    return true;
}

wxString LoadStringResource(unsigned id)
{
    wxString s;
    LoadStringResource(id, s);
    return s;
}

void SetStringTableText(const char* text, std::size_t size) { ParseStringTable(text, size); }

std::vector<std::uint8_t> LoadGzipResource(int id, std::uint32_t* sizeOut)
{
    // A damaged block gives nothing rather than a partly filled picture.
    std::vector<std::uint8_t> out;
    const auto* b = FindResourceBlock("GZDATA", id);
    if (!b || !UnpackGzipResource(b->data, b->size, out, sizeOut))
        return {};
    return out;
}

wxImage ImageFromBmpBytes(const std::uint8_t* data, std::size_t size)
{
    // File header (14) and info header: check what wx would trust.
    if (!data || size < 54 || data[0] != 'B' || data[1] != 'M')
        return {};
    auto u32 = [&](std::size_t o) {
        return data[o] | (data[o + 1] << 8) | (data[o + 2] << 16) | (static_cast<std::uint32_t>(data[o + 3]) << 24);
    };
    const std::uint32_t offBits = u32(10);
    const std::uint32_t infoSize = u32(14);
    const std::int32_t width = static_cast<std::int32_t>(u32(18));
    const std::int32_t height = static_cast<std::int32_t>(u32(22));
    const unsigned planes = data[26] | (data[27] << 8);
    const unsigned bpp = data[28] | (data[29] << 8);
    const std::uint32_t compression = u32(30);
    const std::uint32_t colours = u32(46);
    // Only plain rows: the program's own pictures are uncompressed, and
    // wx's RLE decoders trust the data they are given.
    if (infoSize < 40 || infoSize > size || planes != 1 || compression != 0)
        return {};
    if (width <= 0 || width > 8192 || height == 0 || height > 8192 || height < -8192 ||
        (bpp != 24 && bpp != 32 && bpp != 8))
        return {};
    // An 8-bit picture's palette lies between the header and the rows.
    const std::uint64_t paletteEntries = bpp == 8 ? (colours == 0 ? 256 : colours) : 0;
    if (paletteEntries > 256 || offBits < 14ull + infoSize + 4 * paletteEntries)
        return {};
    const std::uint64_t stride = (static_cast<std::uint64_t>(width) * bpp + 31) / 32 * 4;
    const std::uint64_t need = offBits + stride * static_cast<std::uint64_t>(height < 0 ? -height : height);
    if (offBits < 54 || need > size)
        return {};
    wxLogNull quiet;
    wxMemoryInputStream in(data, size);
    wxImage img;
    if (!wxImage::FindHandler(wxBITMAP_TYPE_BMP))
        wxImage::AddHandler(new wxBMPHandler);
    img.LoadFile(in, wxBITMAP_TYPE_BMP);
    return img;
}

wxBitmap LoadGzipBitmap(int id)
{
    const auto bytes = LoadGzipResource(id);
    const wxImage img = ImageFromBmpBytes(bytes.data(), bytes.size());
    return img.IsOk() ? wxBitmap(img) : wxBitmap();
}

wxBitmap LoadBitmapResource(int id)
{
    const auto* b = FindResourceBlock("BITMAP", id);
    if (!b)
        return {};
    const wxImage img = ImageFromBmpBytes(b->data, b->size);
    return img.IsOk() ? wxBitmap(img) : wxBitmap();
}
