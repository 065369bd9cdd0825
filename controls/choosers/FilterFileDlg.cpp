/*
 * Runs a file dialog of its own, built from wx controls, whose list can be narrowed by a caller's
 * test on each file. DoModal works out the starting folder and name, builds the window and turns
 * its return code into IDOK or IDCANCEL. Inside the window, each change of folder, type or typed
 * pattern ends in Refill, which asks the owner's FilterFiles for the entries. Confirming goes
 * through OnOk, which stores the type index and paths in the owner before OnFileNameOK may refuse
 * them. The test callback has to be set before DoModal, since the window lists its first folder
 * while it is being constructed.
 */
#include "controls/choosers/FilterFileDlg.h"

#include "controls/choosers/MyListCtrl.h"

#include "core/wx/Messages.h"
#include "core/wx/Utf8.h"

#include <wx/button.h>
#include <wx/choice.h>
#include <wx/dialog.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/utils.h>

#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;

namespace {

// One slot shared by all dialogs of this class, created on first use.
CFilterFileDlg::WindowHook& WindowHookSlot()
{
    static CFilterFileDlg::WindowHook hook;
    return hook;
}

} // namespace

// The dialog window: folder line with an Up button, the filtered list, the
// file name and the file types.
class CFilterFileWindow : public wxDialog
{
public:
    CFilterFileWindow(CFilterFileDlg& owner, const std::string& folder, const std::string& name)
        : wxDialog(owner.GetParentWindow(), wxID_ANY,
                   owner.m_ofn.title.empty() ? wxString("Open") : Utf8ToWx(owner.m_ofn.title), wxDefaultPosition,
                   wxDefaultSize, wxDEFAULT_DIALOG_STYLE | wxRESIZE_BORDER),
          m_owner(owner)
    {
        auto* top = new wxBoxSizer(wxVERTICAL);
        auto* folderRow = new wxBoxSizer(wxHORIZONTAL);
        folderRow->Add(new wxStaticText(this, wxID_ANY, "Look in:"), 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 6);
        m_lookIn = new wxTextCtrl(this, wxID_ANY, wxString(), wxDefaultPosition, wxDefaultSize, wxTE_PROCESS_ENTER,
                                  wxDefaultValidator, "lookIn");
        folderRow->Add(m_lookIn, 1, wxALIGN_CENTER_VERTICAL);
        auto* up = new wxButton(this, wxID_UP, "Up", wxDefaultPosition, wxDefaultSize, 0, wxDefaultValidator, "up");
        folderRow->Add(up, 0, wxLEFT, 6);
        top->Add(folderRow, 0, wxEXPAND | wxALL, 8);

        const bool multi = (owner.m_ofn.Flags & OFN_ALLOWMULTISELECT) != 0;
        m_list = new CMyListCtrl(this, wxID_ANY, multi ? 0 : wxLC_SINGLE_SEL);
        m_list->SetName("fileList");
        m_list->SetMinSize(FromDIP(wxSize(420, 260)));
        top->Add(m_list, 1, wxEXPAND | wxLEFT | wxRIGHT, 8);

        auto* grid = new wxFlexGridSizer(2, 6, 6);
        grid->AddGrowableCol(1);
        grid->Add(new wxStaticText(this, wxID_ANY, "File name:"), 0, wxALIGN_CENTER_VERTICAL);
        m_fileName = new wxTextCtrl(this, wxID_ANY, Utf8ToWx(name), wxDefaultPosition, wxDefaultSize, wxTE_PROCESS_ENTER,
                                    wxDefaultValidator, "fileName");
        grid->Add(m_fileName, 1, wxEXPAND);
        grid->Add(new wxStaticText(this, wxID_ANY, "Files of type:"), 0, wxALIGN_CENTER_VERTICAL);
        m_type = new wxChoice(this, wxID_ANY, wxDefaultPosition, wxDefaultSize, 0, nullptr, 0, wxDefaultValidator,
                              "fileType");
        m_pairs = ParseFilterPairs(owner.m_ofn.filter);
        for (const FileFilterPair& pair : m_pairs)
            m_type->Append(Utf8ToWx(pair.description));
        // The choice is never left empty; this entry has no pair behind it, which CurrentPatterns
        // allows for.
        if (m_pairs.empty())
            m_type->Append("All Files");
        const int index = owner.m_ofn.nFilterIndex;
        // The record counts types from 1 and the control from 0, so index 2 selects entry 1. An
        // index outside the list falls back to the first entry.
        m_type->SetSelection(index >= 1 && index <= static_cast<int>(m_type->GetCount()) ? index - 1 : 0);
        grid->Add(m_type, 1, wxEXPAND);
        top->Add(grid, 0, wxEXPAND | wxALL, 8);

        auto* buttons = new wxStdDialogButtonSizer;
        auto* ok = new wxButton(this, wxID_OK, owner.IsOpenDialog() ? "&Open" : "&Save");
        ok->SetDefault();
        buttons->AddButton(ok);
        buttons->AddButton(new wxButton(this, wxID_CANCEL));
        buttons->Realize();
        top->Add(buttons, 0, wxEXPAND | wxLEFT | wxRIGHT | wxBOTTOM, 8);
        SetSizerAndFit(top);

        ok->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnOk(); });
        Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { Finish(wxID_CANCEL); }, wxID_CANCEL);
        up->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { Navigate(fs::path(m_folder).parent_path().string()); });
        m_lookIn->Bind(wxEVT_TEXT_ENTER, [this](wxCommandEvent&) { Navigate(WxToUtf8(m_lookIn->GetValue())); });
        m_fileName->Bind(wxEVT_TEXT_ENTER, [this](wxCommandEvent&) { OnOk(); });
        m_type->Bind(wxEVT_CHOICE, [this](wxCommandEvent&) {
            // Stored before OnTypeChange, so an override reads the new type; the list is refilled
            // after it and sees whatever the override changed.
            m_owner.m_ofn.nFilterIndex = m_type->GetSelection() + 1;
            m_owner.OnTypeChange();
            Refill();
        });
        m_list->Bind(wxEVT_LIST_ITEM_SELECTED, [this](wxListEvent&) { OnSelection(); });
        m_list->Bind(wxEVT_LIST_ITEM_ACTIVATED, [this](wxListEvent& event) { OnActivate(event.GetIndex()); });

        std::error_code ec;
        // This comes last because Navigate fills the list, which needs the list, the type control
        // and the pairs in place.
        Navigate(folder.empty() ? fs::current_path(ec).string() : folder);
        if (m_folder.empty()) // the folder asked for is gone: start at home
            Navigate(WxToUtf8(wxGetHomeDir()));
    }

    // Moves to target only if it resolves to an existing folder. Otherwise m_folder stays and the
    // folder line goes back to showing it, so a mistyped path loses nothing. An empty target means
    // the root.
    void Navigate(const std::string& target)
    {
        std::error_code ec;
        // Resolves links and ".." parts, so "/data/x/../y" is kept as "/data/y" when no links are
        // involved, and Up then takes the parent of the real folder.
        fs::path folder = fs::weakly_canonical(fs::path(target.empty() ? "/" : target), ec);
        if (ec || !fs::is_directory(folder, ec)) {
            m_lookIn->ChangeValue(Utf8ToWx(m_folder));
            return;
        }
        m_folder = folder.string();
        m_lookIn->ChangeValue(Utf8ToWx(m_folder));
        Refill();
    }

    void Refill()
    {
        // The owner's test runs for each file offered to it before the list is updated, so a slow
        // callback holds the window up here.
        wxBusyCursor wait;
        m_list->SetEntries(m_owner.FilterFiles(m_folder, CurrentPatterns()));
    }

    std::string CurrentPatterns() const
    {
        if (!m_typedPattern.empty())
            return m_typedPattern;
        const int index = m_type->GetSelection();
        // With no pairs the "All Files" entry gives index 0 against a size of 0, and the empty
        // pattern returned lists every file.
        if (index < 0 || index >= static_cast<int>(m_pairs.size()))
            return {};
        return m_pairs[index].pattern;
    }

private:
    std::vector<long> SelectedRows() const
    {
        std::vector<long> rows;
        // Starting from -1 includes row 0 in the search, and the rows come back in list order.
        for (long row = m_list->GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED); row != -1;
             row = m_list->GetNextItem(row, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED))
            rows.push_back(row);
        return rows;
    }

    void OnSelection()
    {
        // Folders are left out of the name text. If nothing but folders is selected the text stays
        // empty and the name box keeps what it had.
        std::string text;
        for (long row : SelectedRows()) {
            const ChooserEntry* entry = m_list->EntryAt(row);
            if (!entry || entry->isFolder)
                continue;
            if (!text.empty())
                text += "; ";
            text += entry->name;
        }
        if (!text.empty())
            m_fileName->ChangeValue(Utf8ToWx(text));
    }

    void OnActivate(long row)
    {
        const ChooserEntry* entry = m_list->EntryAt(row);
        if (!entry)
            return;
        // A folder is entered rather than chosen; a file goes into the name box first, because
        // OnOk reads its answer from there when a single row is selected.
        if (entry->isFolder) {
            Navigate((fs::path(m_folder) / entry->name).string());
            return;
        }
        m_fileName->ChangeValue(Utf8ToWx(entry->name));
        OnOk();
    }

    // Turns the selection or the typed name into paths. Several selected rows take precedence over
    // the text; otherwise the text may be a pattern, a folder or a file, tested in that order. The
    // first two only change the listing and leave the window open.
    void OnOk()
    {
        std::vector<std::string> paths;
        const std::vector<long> rows = SelectedRows();
        // The joined text of a multiple selection, such as "a.icc; b.icc", is never split again,
        // so the paths are taken from the rows themselves. If those rows are all folders, paths
        // stays empty and the text decides.
        if (rows.size() > 1) {
            for (long row : rows)
                if (const ChooserEntry* entry = m_list->EntryAt(row); entry && !entry->isFolder)
                    paths.push_back((fs::path(m_folder) / entry->name).string());
        }
        if (paths.empty()) {
            std::string text = WxToUtf8(m_fileName->GetValue());
            const auto first = text.find_first_not_of(" \t");
            if (first == std::string::npos) {
                // With a blank name, a single selected row is treated as if it had been activated,
                // so OK enters a selected folder.
                if (rows.size() == 1)
                    OnActivate(rows.front());
                return;
            }
            // For "  a.icc " first is 2 and the last non-blank is at 6, so 6 - 2 + 1 = 5
            // characters remain: "a.icc".
            text = text.substr(first, text.find_last_not_of(" \t") - first + 1);
            if (text.find_first_of("*?") != std::string::npos) {
                // A typed pattern lists by it, as it does in the usual dialogs.
                m_typedPattern = text;
                Refill();
                return;
            }
            fs::path path = fs::path(text).is_absolute() ? fs::path(text) : fs::path(m_folder) / text;
            std::error_code ec;
            if (fs::is_directory(path, ec)) {
                m_fileName->Clear();
                Navigate(path.string());
                return;
            }
            // With defExt "icc", "press" becomes "press.icc", unless a file called "press" already
            // exists in that place.
            if (!path.has_extension() && !m_owner.m_ofn.defExt.empty() && !fs::exists(path, ec))
                path += "." + m_owner.m_ofn.defExt;
            if ((m_owner.m_ofn.Flags & (OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST)) && !fs::exists(path, ec)) {
                const bool folderMissing = !fs::is_directory(path.parent_path(), ec);
                const std::string message = path.filename().string() +
                                            (folderMissing ? "\nPath does not exist.\nCheck the path and try again."
                                                           : "\nFile not found.\nCheck the file name and try again.");
                ShowMessageBox(this, Utf8ToWx(message), GetTitle(), MB_OK | MB_ICONWARNING);
                return;
            }
            paths.push_back(path.string());
        }
        // The index and paths are stored before OnFileNameOK, because an override judges the
        // choice through the owner's record. A non-zero answer leaves the window open, and the
        // next confirmation replaces these paths.
        m_owner.m_ofn.nFilterIndex = m_type->GetSelection() + 1;
        m_owner.SetResult(paths);
        if (m_owner.OnFileNameOK())
            return;
        Finish(wxID_OK);
    }

    void Finish(int code)
    {
        // EndModal is valid only while a modal loop runs. A window hook may drive the window
        // without one, so in that case the code is stored and the window hidden.
        if (IsModal()) {
            EndModal(code);
        } else {
            SetReturnCode(code);
            Hide();
        }
    }

    // The owner outlives the window, which is a local variable of the owner's DoModal.
    CFilterFileDlg& m_owner;
    wxTextCtrl* m_lookIn = nullptr;
    CMyListCtrl* m_list = nullptr;
    wxTextCtrl* m_fileName = nullptr;
    wxChoice* m_type = nullptr;
    std::vector<FileFilterPair> m_pairs;
    // The last folder Navigate accepted; it is empty only until the first success, which is how
    // the constructor notices a failed start.
    std::string m_folder;
    std::string m_typedPattern;
};

CFilterFileDlg::CFilterFileDlg(BOOL openFileDialog, const char* defExt, const char* fileName, unsigned flags,
                               const char* filter, wxWindow* parent)
    : CFileDialog(openFileDialog, defExt, fileName, flags | OFN_EXPLORER, filter, parent)
{
}

CFilterFileDlg::~CFilterFileDlg() = default;

CFilterFileDlg::WindowHook CFilterFileDlg::SetWindowHook(WindowHook hook)
{
    WindowHook previous = std::move(WindowHookSlot());
    WindowHookSlot() = std::move(hook);
    return previous;
}

void CFilterFileDlg::SetFilterCallback(FileFilterProc proc, int userValue)
{
    m_filterProc = proc;
    m_userValue = userValue;
}

BOOL CFilterFileDlg::CallFilter(const char* path)
{
    // Without a callback every file passes; with one, any non-zero answer keeps the file.
    return m_filterProc ? (m_filterProc(path, m_userValue) != 0) : TRUE;
}

// Lists a folder for the window and remembers what was listed. ListChooserFolder calls the test
// for matching regular files only, so folders appear whatever the callback says. The count
// includes them: 2 folders and 3 accepted files give 5.
std::vector<ChooserEntry> CFilterFileDlg::FilterFiles(const std::string& folder, const std::string& patterns)
{
    m_lastFolder = folder;
    std::vector<ChooserEntry> entries =
        ListChooserFolder(folder, patterns, [this](const std::string& path) { return CallFilter(path.c_str()) != 0; });
    m_lastCount = static_cast<int>(entries.size());
    return entries;
}

int CFilterFileDlg::DoModal()
{
    // Runs before the record is read, so an override can still change the folder, name, title or
    // filter.
    OnInitDialog();
    std::string folder = m_ofn.initialDir;
    std::string name = m_ofn.fileName;
    const fs::path initial(name);
    // A folder in the initial name overrides initialDir: "/data/a.icc" starts in "/data" with
    // "a.icc" in the name box.
    if (initial.has_parent_path()) {
        folder = initial.parent_path().string();
        name = initial.filename().string();
    }
    int result = IDCANCEL;
    {
        // The inner block destroys the window before OnDestroy runs, so an override there finds
        // its controls already gone.
        CFilterFileWindow window(*this, folder, name);
        int code;
        if (WindowHookSlot())
            code = WindowHookSlot()(window) == IDOK ? wxID_OK : wxID_CANCEL;
        else
            code = window.ShowModal();
        // A hook can answer IDOK although no path was ever stored; with an empty m_paths that
        // counts as a cancel.
        result = code == wxID_OK && !m_paths.empty() ? IDOK : IDCANCEL;
    }
    OnDestroy();
    return result;
}
