/*
 * Serves strings, pictures and dialog templates from resource tables linked into the program.
 * SetResourceModule has to run first: it stores the module pointers, refills the string map and
 * loads the XRC templates into wxXmlResource. Block and file lookups then search the current
 * module before the fallback, while strings come from the map alone. Picture loading goes from
 * block lookup through unpacking, where needed, to a header check before wx decodes the bytes.
 */
#include "core/wx/ResourceModule.h"

#include "core/GzipResource.h"

#include <wx/log.h>
#include <wx/mstream.h>
#include <wx/xml/xml.h>
#include <wx/xrc/xmlres.h>


#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <vector>

namespace {

// Borrowed, not owned: lookups return pointers into this table, so it has to outlive its use as
// the current module.
const ResourceModule* g_module = nullptr;
std::map<unsigned, wxString> g_strings;

// Replaces the whole map, skipping lines that do not parse. The text needs no terminating null
// because size bounds every read. The line "2076<TAB>No Profile Selected" is stored under id 2076.
void ParseStringTable(const char* text, std::size_t size)
{
    g_strings.clear();
    std::size_t pos = 0;
    while (pos < size) {
        std::size_t end = pos;
        while (end < size && text[end] != '\n')
            ++end;
        std::string line(text + pos, end - pos);
        // For a last line without a newline this steps past size, which ends the loop.
        pos = end + 1;
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.empty() || line[0] == '#')
            continue;
        const auto tab = line.find('\t');
        // The tab's position equals the number of id digits. At most nine are accepted, so the sum
        // stays below 1,000,000,000 and cannot overflow before the 0xFFFF check.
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
            // An escaped character other than n or t stands for itself, which is how a doubled
            // backslash gives one. A single backslash at the end of the line is kept.
            if (line[i] == '\\' && i + 1 < line.size()) {
                const char c = line[++i];
                value += c == 'n' ? '\n' : c == 't' ? '\t' : c;
            } else {
                value += line[i];
            }
        }
        // Assignment rather than insertion, so the later of two lines with the same id wins.
        g_strings[static_cast<unsigned>(id)] = wxString::FromUTF8(value);
    }
}

} // namespace

namespace {

const ResourceModule* g_fallback = nullptr;
// The XRC files loaded for the current modules, unloaded when they change.
std::vector<wxString> g_loadedXrc;

// The name is measured before the type is compared, so even a block with a numeric id needs a
// non-null name.
bool IsXrcFile(const ResourceBlock& b)
{
    const std::size_t len = std::strlen(b.name);
    return std::strcmp(b.type, "FILE") == 0 && len >= 4 && std::strcmp(b.name + len - 4, ".xrc") == 0;
}

// The caller owns the returned document. Null means that the block did not parse or has no root
// element.
wxXmlDocument* LoadXrcDocument(const ResourceBlock& b)
{
    wxMemoryInputStream in(b.data, b.size);
    auto* doc = new wxXmlDocument;
    if (!doc->Load(in) || !doc->GetRoot()) {
        delete doc;
        return nullptr;
    }
    return doc;
}

// Collects only the names of direct children of each root, the level at which LoadModuleXrc drops
// shadowed templates. The documents parsed here are discarded afterwards.
std::set<wxString> TopLevelNames(const ResourceModule& module)
{
    std::set<wxString> names;
    for (std::size_t i = 0; i < module.count; ++i) {
        if (!IsXrcFile(module.blocks[i]))
            continue;
        std::unique_ptr<wxXmlDocument> doc(LoadXrcDocument(module.blocks[i]));
        if (!doc)
            continue;
        for (auto* node = doc->GetRoot()->GetChildren(); node; node = node->GetNext())
            if (node->GetType() == wxXML_ELEMENT_NODE && node->HasAttribute("name"))
                names.insert(node->GetAttribute("name"));
    }
    return names;
}

// Loads the module's templates under a key of their own, leaving out those
// named in shadowed (the primary module's own forms of them).
void LoadModuleXrc(const ResourceModule& module, const char* prefix, const std::set<wxString>& shadowed)
{
    auto* xrc = wxXmlResource::Get();
    for (std::size_t i = 0; i < module.count; ++i) {
        const auto& b = module.blocks[i];
        if (!IsXrcFile(b))
            continue;
        auto* doc = LoadXrcDocument(b);
        if (!doc)
            continue;
        auto* root = doc->GetRoot();
        for (auto* node = root->GetChildren(); node;) {
            // Taken before the node may be deleted, since the link to its sibling goes with it.
            auto* next = node->GetNext();
            if (node->GetType() == wxXML_ELEMENT_NODE && shadowed.count(node->GetAttribute("name"))) {
                // RemoveChild only detaches the node, so it still has to be deleted here.
                root->RemoveChild(node);
                delete node;
            }
            node = next;
        }
        // The prefix keeps files of the same name in both modules apart, as in "main.xrc" and
        // "fallback:main.xrc". Unloading the key first avoids a second copy of the same templates.
        const wxString key = wxString(prefix) + b.name;
        xrc->Unload(key);
        xrc->LoadDocument(doc, key); // takes the document
        g_loadedXrc.push_back(key);
    }
}

// Returns the first match in table order, so a later block with the same type and id is not
// reached.
const ResourceBlock* FindIn(const ResourceModule* module, const char* type, int id)
{
    if (!module)
        return nullptr;
    for (std::size_t i = 0; i < module->count; ++i) {
        const auto& b = module->blocks[i];
        if (b.id == id && std::strcmp(b.type, type) == 0)
            return &b;
    }
    return nullptr;
}

// Compares names exactly, including case, and does not look at the block's type.
const ResourceBlock* FindFileIn(const ResourceModule* module, const char* name)
{
    if (!module)
        return nullptr;
    for (std::size_t i = 0; i < module->count; ++i) {
        const auto& b = module->blocks[i];
        if (std::strcmp(b.name, name) == 0)
            return &b;
    }
    return nullptr;
}

} // namespace

void SetResourceModule(const ResourceModule* module, const char* language, const ResourceModule* fallback)
{
    g_module = module;
    // A fallback counts only beside a module; clearing the module clears both.
    g_fallback = module ? fallback : nullptr;
    g_strings.clear();
    auto* xrc = wxXmlResource::Get();
    // Templates of the previous modules go first, otherwise their names would still be found after
    // the switch.
    for (const auto& key : g_loadedXrc)
        xrc->Unload(key);
    g_loadedXrc.clear();
    if (!module)
        return;
    // The string table is the module's own: a fallback's texts would bring
    // in messages this program does not have.
    const std::string table = std::string("strings.") + (language ? language : "en") + ".txt";
    // Without a table for the language the map stays empty, and LoadStringResource reports every
    // id as missing.
    if (const auto* block = FindFileIn(module, table.c_str()))
        ParseStringTable(reinterpret_cast<const char*>(block->data), block->size);

    // InitAllHandlers adds a new set of handlers on each call, so it runs once per process even
    // when modules change.
    static bool handlers = false;
    if (!handlers) {
        xrc->InitAllHandlers();
        handlers = true;
    }
    LoadModuleXrc(*module, "", {});
    if (g_fallback)
        LoadModuleXrc(*g_fallback, "fallback:", TopLevelNames(*module));
}

const ResourceModule* GetResourceModule() { return g_module; }

const ResourceModule* GetFallbackResourceModule() { return g_fallback; }

const ResourceBlock* FindResourceBlock(const char* type, int id)
{
    if (!type)
        return nullptr;
    // A module's own block hides the fallback's block with the same type and id.
    if (const auto* b = FindIn(g_module, type, id))
        return b;
    return FindIn(g_fallback, type, id);
}

const ResourceBlock* FindResourceFile(const char* name)
{
    if (!name)
        return nullptr;
    if (const auto* b = FindFileIn(g_module, name))
        return b;
    // String tables stay the module's own.
    if (std::strncmp(name, "strings.", 8) == 0)
        return nullptr;
    return FindFileIn(g_fallback, name);
}

bool LoadStringResource(unsigned id, wxString& text)
{
    const auto it = g_strings.find(id);
    if (it == g_strings.end()) {
        // Clears whatever the caller had in text, so a default must be applied after the call and
        // not before it.
        text.clear();
        return false;
    }
    text = it->second;
    return true;
}

// A missing entry and an empty one look the same here; use the two-argument form to tell them
// apart.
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

// Returns an invalid image for everything it rejects, so callers test IsOk() before using the
// result.
wxImage ImageFromBmpBytes(const std::uint8_t* data, std::size_t size)
{
    // File header (14) and info header: check what wx would trust.
    if (!data || size < 54 || data[0] != 'B' || data[1] != 'M')
        return {};
    // BMP fields are little-endian. Reading single bytes avoids alignment trouble, and the top
    // byte is widened to unsigned before the shift so that it cannot run into the sign bit of an
    // int.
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
    // Rows are padded to four bytes: a width of 5 at 24 bits gives (120 + 31) / 32 * 4 = 16 bytes
    // for 15 bytes of pixels. A negative height means rows stored top-down, so its absolute value
    // counts.
    const std::uint64_t stride = (static_cast<std::uint64_t>(width) * bpp + 31) / 32 * 4;
    const std::uint64_t need = offBits + stride * static_cast<std::uint64_t>(height < 0 ? -height : height);
    if (offBits < 54 || need > size)
        return {};
    // Silences wx's log messages while this object lives, so a failed decode shows only in the
    // returned image.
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
    // An empty result from unpacking fails the size check, so it needs no test of its own.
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
