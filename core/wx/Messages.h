#pragma once
// Talking to the user: message boxes whose text comes from the string table,
// filled printf-style, with the product name as caption; texts for dialog
// items; file-dialog filters; the default dialog font.
//
// Arguments formatted into a message follow the printf rules (as wvsprintf
// did): %s takes a const char* in UTF-8.

#include "core/wx/LogFont.h"

#include <functional>
#include <string>

#include <wx/string.h>

class wxWindow;

// Results and styles keep the values callers compare against.
enum : int { IDOK = 1, IDCANCEL = 2, IDABORT = 3, IDRETRY = 4, IDIGNORE = 5, IDYES = 6, IDNO = 7 };
enum : unsigned {
    MB_OK = 0x0,
    MB_OKCANCEL = 0x1,
    MB_YESNOCANCEL = 0x3,
    MB_YESNO = 0x4,
    MB_RETRYCANCEL = 0x5,
    MB_ICONERROR = 0x10,
    MB_ICONQUESTION = 0x20,
    MB_ICONWARNING = 0x30,
    MB_ICONINFORMATION = 0x40,
};

inline constexpr unsigned IDS_PRODUCT_NAME = 116;
inline constexpr std::size_t kMessageBufferSize = 1024;

// A text or a string id: values below 0x10000 are ids.
class TextOrId
{
public:
    TextOrId(int id) : m_id(static_cast<unsigned>(id)), m_isId(true) {}
    TextOrId(unsigned id) : m_id(id), m_isId(true) {}
    TextOrId(const char* text) : m_text(wxString::FromUTF8(text ? text : "")) {}
    TextOrId(const wxString& text) : m_text(text) {}
    bool IsId() const { return m_isId; }
    unsigned Id() const { return m_id; }
    wxString Resolve() const;

private:
    unsigned m_id = 0;
    bool m_isId = false;
    wxString m_text;
};

wxString GetProductName();
wxString FormatProductId(unsigned formatId);
wxString FormatProductText(const wxString& format);

// Fills format by the printf rules into at most kMessageBufferSize - 1
// characters (longer texts are cut there).
wxString FormatMessageV(const wxString& format, va_list args);

int AppWarningBox(wxWindow* owner, unsigned formatId, ...);
int AppWarningBoxText(wxWindow* owner, const char* format, ...);
int AppMessageBox(wxWindow* owner, unsigned style, unsigned formatId, ...);
int ShowMessageId(unsigned formatId, ...);
int ShowMessageText(const char* format, ...);
int ShowMessageIdType(unsigned style, unsigned formatId, ...);

// Boxes for a failure whose reason is known (the engine's, a reader's): the
// message's own text, then the reason under it after a blank line. An empty
// reason leaves the message as it is.
wxString WithReason(const wxString& text, const std::string& reason);
int AppWarningBoxWithReason(wxWindow* owner, const std::string& reason, unsigned formatId, ...);
int AppMessageBoxWithReason(wxWindow* owner, unsigned style, const std::string& reason, unsigned formatId, ...);

// Every box goes through here; a hook (tests, scripted runs) answers instead
// of a modal dialog. Returns the previous hook.
using MessageBoxHook =
    std::function<int(const wxString& text, const wxString& caption, unsigned style, wxWindow* owner)>;
MessageBoxHook SetMessageBoxHook(MessageBoxHook hook);
int ShowMessageBox(wxWindow* owner, const wxString& text, const wxString& caption, unsigned style);

// Strings for controls.
wxString StringFromIdOrText(const TextOrId& textOrId);
void SetDlgItemTextId(wxWindow* dialog, int itemId, unsigned stringId);
void MarkDlgItemBold(wxWindow* dialog, int itemId, const char* text);
void InitDefaultLogFont(LOGFONTA& lf);

// File-dialog filters in the "description|patterns|...|" form; ToWxWildcard
// gives what wxFileDialog takes.
void AppendFilter(wxString& filter, const wxString& description, const wxString& patterns);
bool AppendFilterFromId(wxString& filter, unsigned descriptionId, const wxString& patterns);
void EndFilter(wxString& filter);
bool AppendTiffFilter(wxString& filter);
bool AppendReferenceFileFilter(wxString& filter);
bool AppendIcmFilter(wxString& filter);
bool AppendAllFilesFilter(wxString& filter);
// Profiles, then All Files: the filter every profile chooser uses.
wxString IcmAndAllFilesFilter();
void SetLocalizedFilterNames(bool on);
wxString ToWxWildcard(const wxString& filter);
