// A file dialog answered at once (as the program's tests answer it, or a
// quick user) while GTK's chooser is still held by one of its own folder
// queries: the chooser's timers must not run on a destroyed widget.
#include "controls/choosers/FileDialog.h"
#include "core/wx/Messages.h"
#include "tests/support/GtkCriticals.h"
#include "tests/support/GuiTest.h"
#include "tests/support/TestPaths.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <wx/filedlg.h>

#include <chrono>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

GtkWidget* FindChooserWidget(GtkWidget* w)
{
    if (GTK_IS_FILE_CHOOSER_WIDGET(w))
        return w;
    if (!GTK_IS_CONTAINER(w))
        return nullptr;
    GList* children = gtk_container_get_children(GTK_CONTAINER(w));
    GtkWidget* found = nullptr;
    for (GList* c = children; c && !found; c = c->next)
        found = FindChooserWidget(GTK_WIDGET(c->data));
    g_list_free(children);
    return found;
}

TEST(FileDialogTimers, DialogAnsweredAtOnceWhileItsChooserIsStillHeld)
{
    const fs::path dir = quarel::test::MakeTempDir("chooser-timers");
    const struct
    {
        const char* name;
        BOOL open;
        int filterIndex; // the hook's choice of type, as the save dialogs' callers give it
    } cases[] = {{"save", FALSE, 0}, {"save, second type", FALSE, 1}, {"open", TRUE, 0}};
    wxFrame* frame = new wxFrame(nullptr, wxID_ANY, "chooser timers");
    frame->Show();
    quarel::test::PumpEvents(100ms);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        quarel::test::CGtkCriticals criticals;
        GObject* held = nullptr;
        CFileDialog dlg(c.open, "icm", (dir / "Display.icm").c_str(), c.open ? OFN_FILEMUSTEXIST : OFN_OVERWRITEPROMPT,
                        "Version 2 (*.icm)|*.icm|Version 4 (*.icm)|*.icm||", frame);
        CFileDialog::SetRunHook([&](wxFileDialog& dialog, std::vector<std::string>& paths, int& index) {
            GtkWidget* chooser = FindChooserWidget(GTK_WIDGET(dialog.GetHandle()));
            EXPECT_NE(chooser, nullptr);
            if (chooser)
                held = G_OBJECT(g_object_ref(chooser));
            if (c.filterIndex)
                dialog.SetFilterIndex(c.filterIndex);
            paths = {(dir / "Chosen.icm").string()};
            index = c.filterIndex;
            return int(IDOK);
        });
        EXPECT_EQ(IDOK, dlg.DoModal());
        CFileDialog::SetRunHook(nullptr);
        EXPECT_EQ((dir / "Chosen.icm").string(), dlg.GetPathName());
        // Long past the chooser's own timers; then the query lets go.
        quarel::test::PumpEvents(500ms);
        if (held)
            g_object_unref(held);
        quarel::test::PumpEvents(50ms);
        const std::vector<std::string> messages = criticals.Messages();
        EXPECT_TRUE(messages.empty()) << messages.size() << " critical messages, the first: " << messages.front();
    }
    quarel::test::SaveWindowPng(frame, "chooser_timers_frame");
    frame->Destroy();
    quarel::test::PumpEvents(50ms);
    fs::remove_all(dir);
}

} // namespace
