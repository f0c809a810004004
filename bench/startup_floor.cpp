// The floor for the start-up benchmark: the least a GTK 3 program of ours does to put a
// window of the main dialog's size on the screen and paint it once (undecorated, one
// drawing area, a background, a band and a line of text).
#include <gtk/gtk.h>

namespace {

gboolean Draw(GtkWidget*, cairo_t* cr, gpointer) {
    cairo_set_source_rgb(cr, 0.97, 0.98, 0.97);
    cairo_paint(cr);
    cairo_set_source_rgb(cr, 0.15, 0.52, 0.24);
    cairo_rectangle(cr, 0, 0, 660, 100);
    cairo_fill(cr);
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_move_to(cr, 20, 60);
    cairo_set_font_size(cr, 24);
    cairo_show_text(cr, "floor");
    return TRUE;
}

}  // namespace

int main(int argc, char** argv) {
    gtk_init(&argc, &argv);
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_decorated(GTK_WINDOW(window), FALSE);
    gtk_window_set_default_size(GTK_WINDOW(window), 660, 445);
    GtkWidget* area = gtk_drawing_area_new();
    gtk_container_add(GTK_CONTAINER(window), area);
    g_signal_connect(area, "draw", G_CALLBACK(Draw), nullptr);
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
    gtk_widget_show_all(window);
    gtk_main();
    return 0;
}
