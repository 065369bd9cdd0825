/*
 * Puts texts from the string table, or the caller's own, into message boxes, controls and
 * file-dialog filters. The variadic box functions take the same path: the format is filled by
 * FormatUtf8V, a reason is appended if there is one, and ShowMessageBox shows the result under the
 * product name. A hook set beforehand answers in place of the dialog. Filters are built by
 * appending entries to one string, closing it with EndFilter and converting it with ToWxWildcard.
 * The hook and the switch for localized filter names are process-wide and unlocked, so set them
 * before the calls they should affect.
 */
#include "core/wx/Messages.h"
#include "core/wx/ResourceModule.h"

#include <wx/app.h>
#include <wx/msgdlg.h>
#include <wx/window.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace {

MessageBoxHook g_hook;
bool g_localizedFilters = false;

// Formats in UTF-8 bytes, so the limit is 1023 bytes and not 1023 characters. A formatting error
// gives an empty text.
wxString FormatUtf8V(const wxString& format, va_list args)
{
    char buffer[kMessageBufferSize];
    const wxScopedCharBuffer fmt = format.utf8_str();
    const int n = std::vsnprintf(buffer, sizeof buffer, fmt.data(), args);
    if (n < 0)
        return {};
    // Cutting may split a UTF-8 sequence; drop a partial one at the end.
    std::size_t len = std::strlen(buffer);
    std::size_t cut = len;
    while (cut > 0 && (static_cast<unsigned char>(buffer[cut - 1]) & 0xC0) == 0x80)
        --cut;
    // A three-byte character cut after two bytes leaves its lead byte at cut - 1 and len - (cut -
    // 1) == 2. As need is 3, len moves back to just before the lead byte. A complete character
    // keeps len unchanged.
    if (cut > 0 && static_cast<unsigned char>(buffer[cut - 1]) >= 0xC0) {
        const unsigned char lead = static_cast<unsigned char>(buffer[cut - 1]);
        const std::size_t need = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
        if (len - (cut - 1) < need)
            len = cut - 1;
    }
    return wxString::FromUTF8(buffer, len);
}

wxWindow* MainWindow() { return wxTheApp ? wxTheApp->GetTopWindow() : nullptr; }

} // namespace

// An id is looked up on each call, not when the object is made.
wxString TextOrId::Resolve() const { return m_isId ? LoadStringResource(m_id) : m_text; }

wxString GetProductName() { return LoadStringResource(IDS_PRODUCT_NAME); }

wxString FormatProductId(unsigned formatId) { return FormatProductText(LoadStringResource(formatId)); }

// Replaces the first %s by hand, so a stray conversion in the text can't read an argument that was
// never passed. "100%% %s %s" becomes "100% ", the product name and " %s"; a %d or a lone % at the
// end stays as written.
wxString FormatProductText(const wxString& format)
{
    // The product name is the one argument; other conversions are left alone.
    const wxString name = GetProductName();
    wxString out;
    bool used = false;
    for (std::size_t i = 0; i < format.length(); ++i) {
        if (format[i] == '%' && i + 1 < format.length()) {
            if (format[i + 1] == '%') {
                out += '%';
                ++i;
                continue;
            }
            if (format[i + 1] == 's' && !used) {
                out += name;
                used = true;
                ++i;
                continue;
            }
        }
        out += format[i];
    }
    return out;
}

wxString FormatMessageV(const wxString& format, va_list args) { return FormatUtf8V(format, args); }

// An empty hook brings the real dialogs back. Keep the returned hook and set it again to undo a
// temporary one.
MessageBoxHook SetMessageBoxHook(MessageBoxHook hook)
{
    auto old = std::move(g_hook);
    g_hook = std::move(hook);
    return old;
}

int ShowMessageBox(wxWindow* owner, const wxString& text, const wxString& caption, unsigned style)
{
    // The hook gets the style unchanged and its result goes straight to the caller, so it must
    // answer with the ID values.
    if (g_hook)
        return g_hook(text, caption, style, owner);
    long wxStyle = 0;
    // The low four bits choose the buttons and the next four the icon: 0x35 is MB_RETRYCANCEL
    // (0x5) with MB_ICONWARNING (0x30). An unlisted button value gives a plain OK box.
    switch (style & 0xF) {
    case MB_OKCANCEL: wxStyle = wxOK | wxCANCEL; break;
    case MB_YESNOCANCEL: wxStyle = wxYES_NO | wxCANCEL; break;
    case MB_YESNO: wxStyle = wxYES_NO; break;
    // wx has no Retry button: Yes and No relabelled.
    case MB_RETRYCANCEL: wxStyle = wxYES_NO; break;
    default: wxStyle = wxOK; break;
    }
    switch (style & 0xF0) {
    case MB_ICONERROR: wxStyle |= wxICON_ERROR; break;
    case MB_ICONQUESTION: wxStyle |= wxICON_QUESTION; break;
    case MB_ICONWARNING: wxStyle |= wxICON_WARNING; break;
    case MB_ICONINFORMATION: wxStyle |= wxICON_INFORMATION; break;
    default: break;
    }
    wxMessageDialog dlg(owner, text, caption, wxStyle);
    const bool retry = (style & 0xF) == MB_RETRYCANCEL;
    if (retry)
        dlg.SetYesNoLabels("&Retry", "&Cancel");
    // Translates wx ids back to the values callers compare with. In a Retry box, Yes and No must
    // come back as IDRETRY and IDCANCEL, or callers would miss the answer.
    switch (dlg.ShowModal()) {
    case wxID_OK: return IDOK;
    case wxID_YES: return retry ? IDRETRY : IDYES;
    case wxID_NO: return retry ? IDCANCEL : IDNO;
    default: return IDCANCEL;
    }
}

int AppWarningBox(wxWindow* owner, unsigned formatId, ...)
{
    va_list args;
    va_start(args, formatId);
    const wxString text = FormatUtf8V(LoadStringResource(formatId), args);
    va_end(args);
    return ShowMessageBox(owner, text, GetProductName(), MB_ICONWARNING | MB_OK);
}

int AppWarningBoxText(wxWindow* owner, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    // A null format counts as an empty text.
    const wxString text = FormatUtf8V(wxString::FromUTF8(format ? format : ""), args);
    va_end(args);
    return ShowMessageBox(owner, text, GetProductName(), MB_ICONWARNING | MB_OK);
}

int AppMessageBox(wxWindow* owner, unsigned style, unsigned formatId, ...)
{
    va_list args;
    va_start(args, formatId);
    const wxString text = FormatUtf8V(LoadStringResource(formatId), args);
    va_end(args);
    return ShowMessageBox(owner, text, GetProductName(), style);
}

// Joined after formatting, so a % in the reason is shown as it is and the buffer limit does not
// shorten the reason.
wxString WithReason(const wxString& text, const std::string& reason)
{
    if (reason.empty())
        return text;
    return text + "\n\n" + wxString::FromUTF8(reason.c_str());
}

int AppWarningBoxWithReason(wxWindow* owner, const std::string& reason, unsigned formatId, ...)
{
    va_list args;
    va_start(args, formatId);
    const wxString text = FormatUtf8V(LoadStringResource(formatId), args);
    va_end(args);
    return ShowMessageBox(owner, WithReason(text, reason), GetProductName(), MB_ICONWARNING | MB_OK);
}

int AppMessageBoxWithReason(wxWindow* owner, unsigned style, const std::string& reason, unsigned formatId, ...)
{
    va_list args;
    va_start(args, formatId);
    const wxString text = FormatUtf8V(LoadStringResource(formatId), args);
    va_end(args);
    return ShowMessageBox(owner, WithReason(text, reason), GetProductName(), style);
}

int ShowMessageId(unsigned formatId, ...)
{
    va_list args;
    va_start(args, formatId);
    const wxString text = FormatUtf8V(LoadStringResource(formatId), args);
    va_end(args);
    return ShowMessageBox(MainWindow(), text, GetProductName(), MB_OK);
}

int ShowMessageText(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    const wxString text = FormatUtf8V(wxString::FromUTF8(format ? format : ""), args);
    va_end(args);
    return ShowMessageBox(MainWindow(), text, GetProductName(), MB_OK);
}

int ShowMessageIdType(unsigned style, unsigned formatId, ...)
{
    va_list args;
    va_start(args, formatId);
    const wxString text = FormatUtf8V(LoadStringResource(formatId), args);
    va_end(args);
    return ShowMessageBox(MainWindow(), text, GetProductName(), style);
}

wxString StringFromIdOrText(const TextOrId& textOrId) { return textOrId.Resolve(); }

void SetDlgItemTextId(wxWindow* dialog, int itemId, unsigned stringId)
{
    if (!dialog)
        return;
    // A string id of 0 means that the control's own id is also the id of its text.
    if (wxWindow* item = dialog->FindWindow(itemId))
        item->SetLabel(LoadStringResource(stringId == 0 ? static_cast<unsigned>(itemId) : stringId));
}

void MarkDlgItemBold(wxWindow* dialog, int itemId, const char* text)
{
    if (!dialog)
        return;
    if (wxWindow* item = dialog->FindWindow(itemId))
        item->SetLabel("<b>" + (text ? wxString::FromUTF8(text) : item->GetLabel()));
}

// Sets only the fields that depend on the code page and leaves the others as the caller had them.
// The face name is written for 1252 alone.
void InitDefaultLogFont(LOGFONTA& lf)
{
    switch (GetAnsiCodePage()) {
    case 932:
        lf.lfHeight = -11;
        lf.lfCharSet = 128;
        break;
    case 1252:
        // strncpy fills the rest of the copied range with zeros, so nothing of a longer earlier
        // name remains behind "Arial".
        std::strncpy(lf.lfFaceName, "Arial", sizeof lf.lfFaceName - 1);
        lf.lfHeight = 15;
        lf.lfCharSet = 0;
        break;
    default:
        lf.lfHeight = 15;
        lf.lfCharSet = 1;
        break;
    }
}

void AppendFilter(wxString& filter, const wxString& description, const wxString& patterns)
{
    filter << description << '|' << patterns << '|';
}

// The entry is appended even when the string is not found; the result only reports the lookup.
bool AppendFilterFromId(wxString& filter, unsigned descriptionId, const wxString& patterns)
{
    wxString description;
    const bool found = LoadStringResource(descriptionId, description);
    AppendFilter(filter, description, patterns);
    return found;
}

// The entry before it already ends in '|', so a closed filter ends in "||".
void EndFilter(wxString& filter) { filter << '|'; }

namespace {
// builtIn is a whole entry, description included, while patterns starts with the '|' that
// separates it from the loaded description. With localized names off nothing is looked up and the
// result is true.
bool AppendFixed(wxString& filter, const char* builtIn, unsigned id, const char* patterns)
{
    if (!g_localizedFilters) {
        filter << builtIn;
        return true;
    }
    wxString description;
    const bool found = LoadStringResource(id, description);
    filter << description << patterns;
    return found;
}
} // namespace

bool AppendTiffFilter(wxString& filter)
{
    return AppendFixed(filter, "Tiff file (*.tif)|*.tif; *.tiff|", 10680, "|*.tif; *.tiff|");
}
bool AppendReferenceFileFilter(wxString& filter)
{
    return AppendFixed(filter, "Quarel reference file (*.tzrf)|*.tzrf|", 10681, "|*.tzrf|");
}
bool AppendIcmFilter(wxString& filter)
{
    // Profiles here end in .icc as often as in .icm, in either case; the
    // choosers match patterns without regard to case.
    return AppendFixed(filter, "ICM profiles (*.icm)|*.icm; *.icc|", 10682, "|*.icm; *.icc|");
}
bool AppendAllFilesFilter(wxString& filter)
{
    return AppendFixed(filter, "All Files (*.*)|*.*|", 10683, "|*.*|");
}
// Relies on each helper ending its entry with '|', so the next one can follow directly.
wxString IcmAndAllFilesFilter()
{
    wxString filter;
    AppendIcmFilter(filter);
    AppendAllFilesFilter(filter);
    EndFilter(filter);
    return filter;
}
void SetLocalizedFilterNames(bool on) { g_localizedFilters = on; }

// "A|*.icm; *.icc|B|*.*||" becomes "A|*.icm;*.icc|B|*.*". All closing bars go, so a filter works
// with or without EndFilter. The blank after a semicolon is removed in descriptions too.
wxString ToWxWildcard(const wxString& filter)
{
    // wx wants "d|p|d|p" with ';' between patterns and no blanks.
    wxString w = filter;
    while (w.EndsWith("|"))
        w.RemoveLast();
    w.Replace("; ", ";");
    return w;
}
