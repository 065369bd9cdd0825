/*
 * Profile headers and image facts are turned into text and placed in controls found by their
 * names, "IDC_" plus a number. CSubHeaderDlg shows one profile: ShowItem makes the fields visible,
 * sets three texts from the item and formats the rest from its 128 header bytes through
 * FormatHeaderField. CSubImageDlg builds on it, adding four image fields and reusing the header
 * fields for the embedded profile, or hiding them when there is none. The edition settings select
 * between two styles of size and date.
 */
#include "viewer/app/SubHeaderDlg.h"

#include "core/wx/ResourceModule.h"
#include "engine/CmsTypes.h"
#include "viewer/app/ViewerIds.h"
#include "viewer/model/DisplayImage.h"
#include "viewer/model/ViewerEdition.h"
#include "viewer/model/ViewerHelpers.h"

#include <wx/stattext.h>
#include <wx/statbox.h>
#include <wx/xrc/xmlres.h>

#include <clocale>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <locale.h>

namespace {

// Captions and values are two runs of 18 controls each, and the loops below depend on the runs
// having no gaps.
constexpr int kFirstCaption = 1086, kLastCaption = 1103;
constexpr int kFirstValue = 1002, kLastValue = 1019;

wxString Name(int id) { return wxString::Format("IDC_%d", id); }

// The four bytes from the most significant down, quoted; like the C
// formatting it stands on, the text ends at a zero byte.
std::string Signature(std::uint32_t sig)
{
    // Two quotes, four characters and the closing zero take 7 bytes. For example, 0x52474220 gives
    // 'RGB ' with its trailing space, while 0 leaves just the opening quote.
    char text[8];
    std::snprintf(text, sizeof text, "'%c%c%c%c'", int(sig >> 24 & 0xFF), int(sig >> 16 & 0xFF), int(sig >> 8 & 0xFF),
                  int(sig & 0xFF));
    return std::string(text, std::strlen(text));
}

std::string Format(const char* format, auto... values)
{
    char text[128];
    std::snprintf(text, sizeof text, format, values...);
    return text;
}

// Header texts may hold any byte: shown as Latin-1 where they are not UTF-8.
wxString Display(const std::string& text)
{
    wxString shown = wxString::FromUTF8(text);
    // FromUTF8 returns an empty string for bytes that are not valid UTF-8, so empty output from
    // non-empty input is the sign to fall back.
    if (shown.empty() && !text.empty())
        shown = wxString(text.c_str(), wxConvISO8859_1);
    return shown;
}

} // namespace

bool CSubHeaderDlg::Create(wxWindow* parent)
{
    if (!wxXmlResource::Get()->LoadPanel(this, parent, m_templateName))
        return false;
    SetCaptions();
    return true;
}

void CSubHeaderDlg::SetCaptions()
{
    // String ids run in step with control ids: 1086 takes the first caption string and 1103 the
    // one 17 further on.
    for (int id = kFirstCaption; id <= kLastCaption; ++id)
        SetDialogItemText(this, Name(id).c_str(), IDS_HEADER_CAPTION_FIRST + unsigned(id - kFirstCaption));
}

wxWindow* CSubHeaderDlg::Field(int id) const { return FindWindowByName(Name(id), const_cast<CSubHeaderDlg*>(this)); }

void CSubHeaderDlg::SetField(int id, const wxString& text)
{
    if (wxWindow* field = Field(id))
        field->SetLabel(text);
}

void CSubHeaderDlg::ShowFields(bool show)
{
    for (int id = kFirstCaption; id <= kLastCaption; ++id)
        if (wxWindow* caption = Field(id))
            caption->Show(show);
    // The values are hidden first so that each one is painted again.
    for (int id = kFirstValue; id <= kLastValue; ++id)
        if (wxWindow* value = Field(id)) {
            value->Hide();
            if (show)
                value->Show();
        }
}

std::string CSubHeaderDlg::FormatCreationDate(const std::uint16_t dateTime[6])
{
    // The tm structure counts years from 1900 and months from 0, so 2024 and 3 become 124 and 2.
    std::tm time{};
    time.tm_year = dateTime[0] - 1900;
    time.tm_mon = dateTime[1] - 1;
    time.tm_mday = dateTime[2];
    time.tm_hour = dateTime[3];
    time.tm_min = dateTime[4];
    time.tm_sec = dateTime[5];
    time.tm_isdst = 0;
    // Called for its effect on the structure: it works out the weekday, which "%c" may print, and
    // carries values out of range over, so month 0 turns into December of the year before.
    std::mktime(&time);
    // The user's locale for this text only: the rest of the program keeps
    // its number formats.
    char text[1000];
    std::size_t length = 0;
    if (locale_t user = newlocale(LC_ALL_MASK, "", locale_t(0))) {
        length = strftime_l(text, sizeof text, "%c", &time, user);
        freelocale(user);
    } else {
        // Without a usable user locale the text follows the program's current one.
        length = std::strftime(text, sizeof text, "%c", &time);
    }
    return std::string(text, length);
}

std::string CSubHeaderDlg::FormatHeaderField(const std::uint8_t bytes[128], int id)
{
    IccProfileHeader h;
    // The bytes are copied as they stand, with no change of byte order, so the numbers must
    // already be in the machine's own order. An id without a header field gives an empty string.
    std::memcpy(&h, bytes, sizeof h);
    switch (id) {
    case 1004: return Format(ViewerEdition().earlierPageLayouts ? "%u bytes" : "%u", h.size);
    case 1006: return Signature(h.cmmType);
    case 1005: return Format("0x%.8x", h.version);
    case 1007: return Signature(h.deviceClass);
    case 1011: return Signature(h.colorSpace);
    case 1012: return Signature(h.connectionSpace);
    case 1013:
        return ViewerEdition().earlierPageLayouts ? FormatFixedDate(h.dateTime) : FormatCreationDate(h.dateTime);
    case 1009: return Signature(h.magic);
    case 1008: return Signature(h.platform);
    case 1010: return Format("0x%.8x", h.flags);
    case 1016: return Signature(h.manufacturer);
    case 1015: return Format("%u", h.model);
    case 1014: return Format("0x%.8x, 0x%.8x", h.attributes[0], h.attributes[1]);
    case 1017: return Format("%u", h.renderingIntent);
    case 1018:
        // These are fixed-point numbers with 16 fraction bits, so 65536 stands for 1.0 and 63190
        // shows as 0.9642.
        return Format("X = %.4f, Y = %.4f, Z = %.4f", h.illuminant[0] / 65536.0, h.illuminant[1] / 65536.0,
                      h.illuminant[2] / 65536.0);
    default: return {};
    }
}

void CSubHeaderDlg::ShowItem(CDisplayItem* item)
{
    if (!item) {
        ShowFields(false);
        return;
    }
    ShowFields(true);
    if (item->GetItemType() == ImageItem) {
        if (!item->HasEmbeddedProfile())
            return;
        SetField(1002, Display(item->GetDescription()));
        SetField(1003, Display(item->GetDescription()));
        SetField(1019, Display(item->GetCprtText()));
    } else {
        SetField(1002, Display(item->GetFileName()));
        SetField(1003, Display(item->GetDescriptionText()));
        SetField(1019, Display(item->GetCprtTagText()));
    }
    std::uint8_t header[128];
    item->GetHeader(header);
    // These 15 ids and the three texts set above make up the whole run from 1002 to 1019, so no
    // value keeps the text of the item shown before.
    for (int id : {1004, 1006, 1005, 1007, 1011, 1012, 1013, 1009, 1008, 1010, 1016, 1015, 1014, 1017, 1018})
        SetField(id, Display(FormatHeaderField(header, id)));
}

void CSubImageDlg::SetCaptions()
{
    CSubHeaderDlg::SetCaptions();
    SetDialogItemText(this, "IDC_1085", IDS_EMBEDDED_PROFILE);
    SetDialogItemText(this, "IDC_1020_LABEL", IDS_IMAGE_CAPTION_FIRST);
    SetDialogItemText(this, "IDC_1022_LABEL", IDS_IMAGE_CAPTION_FIRST + 1);
    SetDialogItemText(this, "IDC_1021_LABEL", IDS_IMAGE_CAPTION_FIRST + 2);
    SetDialogItemText(this, "IDC_1023_LABEL", IDS_IMAGE_CAPTION_FIRST + 3);
}

void CSubImageDlg::ShowItem(CDisplayItem* item)
{
    // The cast gives null both for no item and for an item that is not an image, so one test
    // covers the two cases.
    auto* image = dynamic_cast<CDisplayImage*>(item);
    if (!image) {
        Clear();
        return;
    }
    SetField(1020, Display(image->GetFileName()));
    const bool earlier = ViewerEdition().earlierPageLayouts;
    // The casts matter because the values pass through a variable argument list, where "%u" must
    // meet an unsigned int.
    SetField(1022, Format(earlier ? "%u bytes" : "%u", unsigned(image->GetFileSize())));
    SetField(1021, Format(earlier ? "%u x %u pixels" : "%u x %u", unsigned(image->GetWidth()),
                          unsigned(image->GetHeight())));
    SetField(1023, Display(Signature(image->GetColorSpace())));
    wxWindow* group = Field(1085);
    if (image->HasEmbeddedProfile()) {
        if (group)
            group->Show();
        // The qualified name selects the base version, which fills the header fields from the
        // embedded profile; a plain ShowItem would call this method again.
        CSubHeaderDlg::ShowItem(image);
    } else {
        if (group)
            group->Hide();
        ShowFields(false);
    }
}

void CSubImageDlg::Clear()
{
    // Hiding covers the header fields only, so the four image fields are emptied by hand.
    for (int id : {1020, 1021, 1022, 1023})
        SetField(id, wxString());
    ShowFields(false);
}
