// quillmark.exe of the stand-in machine: a small window that stays until it is closed.
#include <gtk/gtk.h>

int main(int argc, char** argv) {
    if (!gtk_init_check(&argc, &argv))
        return 1;
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), "Quillmark");
    gtk_window_set_default_size(GTK_WINDOW(window), 420, 240);
    GtkWidget* label =
        gtk_label_new("Quillmark is running.\nThis is the stand-in product of the setup's test machine.");
    gtk_label_set_justify(GTK_LABEL(label), GTK_JUSTIFY_CENTER);
    gtk_container_add(GTK_CONTAINER(window), label);
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
    gtk_widget_show_all(window);
    gtk_main();
    return 0;
}
