#pragma once
// The program's message boxes are GTK's own dialogs: what a test needs to
// read one on the screen, keep a picture of it and answer it with the
// pointer as the user would. Programs using this link GTK.

#include "tests/support/GuiTest.h"
#include "tests/support/TestPaths.h"

#include <gtk/gtk.h>

#include <wx/timer.h>

#include <string>

namespace quarel::test {

// The message box mapped on the screen; null while none is.
inline GtkWidget* ShownMessageDialog()
{
    GtkWidget* found = nullptr;
    GList* all = gtk_window_list_toplevels();
    for (GList* l = all; l; l = l->next)
        if (GTK_IS_MESSAGE_DIALOG(l->data) && gtk_widget_get_mapped(GTK_WIDGET(l->data)))
            found = GTK_WIDGET(l->data);
    g_list_free(all);
    return found;
}

// Started (Start(100)) before a box is shown: once the box is up and has
// painted, reads what it says, saves a picture of it as pictureStem.png in
// the output folder (none for an empty stem) and clicks its OK button.
class CMessageBoxReader : public wxTimer
{
public:
    explicit CMessageBoxReader(std::string pictureStem) : m_stem(std::move(pictureStem)) {}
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
        if (!m_stem.empty())
            if (GdkPixbuf* pix = gdk_pixbuf_get_from_window(window, 0, 0, gdk_window_get_width(window),
                                                            gdk_window_get_height(window))) {
                picture = (OutputDir() / (m_stem + ".png")).string();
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
        // Returns once the box has had the button's press and release: a
        // loaded X server that sends them late is not taken for a box that
        // ignores the click.
        PointerClickAt(wxPoint(ox + x + a.width / 2, oy + y + a.height / 2));
        m_clicked = true;
    }
    std::string shown;
    std::string picture;
    bool forced = false;

private:
    std::string m_stem;
    int m_seen = 0;
    bool m_clicked = false;
};

} // namespace quarel::test
