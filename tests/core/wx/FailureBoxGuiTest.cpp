// A message box shown for a failure with a known reason, on the screen: the
// message's own text, then the reason under it.

#include "tests/support/GuiTest.h"
#include "tests/support/TestPaths.h"

#include "core/wx/Messages.h"
#include "core/wx/ResourceModule.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <wx/timer.h>
#include <wx/uiaction.h>

#include <string>

using namespace quarel::test;

namespace {

const char kTable[] = "116\tQuarelPROFILER\n"
                      "2179\tFailed to create the colour engine's CMM instance.  Check that the app is correctly "
                      "installed.\n";

GtkWidget* ShownMessageDialog()
{
    GtkWidget* found = nullptr;
    GList* all = gtk_window_list_toplevels();
    for (GList* l = all; l; l = l->next)
        if (GTK_IS_MESSAGE_DIALOG(l->data) && gtk_widget_get_mapped(GTK_WIDGET(l->data)))
            found = GTK_WIDGET(l->data);
    g_list_free(all);
    return found;
}

// Once the box is up: reads what it says, keeps a picture of it and clicks
// its button as the user would.
class BoxReader : public wxTimer
{
public:
    void Notify() override
    {
        GtkWidget* dialog = ShownMessageDialog();
        if (!dialog || ++m_seen < 3) // let it paint first
            return;
        gchar* text = nullptr;
        g_object_get(dialog, "text", &text, nullptr);
        shown = text ? text : "";
        g_free(text);
        GdkWindow* window = gtk_widget_get_window(dialog);
        if (GdkPixbuf* pix = gdk_pixbuf_get_from_window(window, 0, 0, gdk_window_get_width(window),
                                                        gdk_window_get_height(window))) {
            picture = (OutputDir() / "failure_box.png").string();
            gdk_pixbuf_save(pix, picture.c_str(), "png", nullptr, nullptr);
            g_object_unref(pix);
        }
        GtkWidget* ok = gtk_dialog_get_widget_for_response(GTK_DIALOG(dialog), GTK_RESPONSE_OK);
        if (!ok || m_clicked) {
            // A box that does not take the click still has to end.
            forced = true;
            gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_OK);
            return;
        }
        int x = 0, y = 0, ox = 0, oy = 0;
        gtk_widget_translate_coordinates(ok, dialog, 0, 0, &x, &y);
        gdk_window_get_origin(window, &ox, &oy);
        GtkAllocation a;
        gtk_widget_get_allocation(ok, &a);
        wxUIActionSimulator sim;
        sim.MouseMove(ox + x + a.width / 2, oy + y + a.height / 2);
        sim.MouseClick();
        m_clicked = true;
    }
    std::string shown;
    std::string picture;
    bool forced = false;

private:
    int m_seen = 0;
    bool m_clicked = false;
};

} // namespace

TEST(FailureBox, TheReasonShowsUnderTheMessageOnScreen)
{
    SetStringTableText(kTable, sizeof kTable - 1);
    SetMessageBoxHook(nullptr);
    BoxReader reader;
    reader.Start(100);
    const int answer =
        AppWarningBoxWithReason(nullptr, "cannot open /nowhere/press.icc: No such file or directory", 2179);
    reader.Stop();
    EXPECT_EQ(IDOK, answer);
    EXPECT_EQ("Failed to create the colour engine's CMM instance.  Check that the app is correctly installed.\n\n"
              "cannot open /nowhere/press.icc: No such file or directory",
              reader.shown);
    EXPECT_FALSE(reader.picture.empty());
    EXPECT_FALSE(reader.forced) << "the OK button did not take the click";
}

TEST(FailureBox, WithoutAReasonTheMessageStandsAlone)
{
    EXPECT_EQ(wxString("Saved."), WithReason("Saved.", ""));
    EXPECT_EQ(wxString("Not saved.\n\ndisk full"), WithReason("Not saved.", "disk full"));
}
