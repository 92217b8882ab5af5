/* A bare WebKitGTK window for the start-up benchmark: the same 780 x 520 frameless window showing the same
 * four page files, read from a folder and served over a custom scheme, with no bridge, no compression and no
 * policy. Its web view has the setup window's settings (no hardware acceleration, the same background), so
 * the two pay for the same rendering. Writes {"event":"load-finished","monotonic_us":N} to standard output
 * when the page has loaded. Usage: bare_window UI_FOLDER */
#include <stdio.h>
#include <string.h>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

static const char* content_type_for(const char* path) {
    if (g_str_has_suffix(path, ".html"))
        return "text/html";
    if (g_str_has_suffix(path, ".css"))
        return "text/css";
    if (g_str_has_suffix(path, ".js"))
        return "text/javascript";
    return "image/png";
}

static void serve(WebKitURISchemeRequest* request, gpointer folder) {
    const char* path = webkit_uri_scheme_request_get_path(request);
    char* file = g_build_filename(folder, path, NULL);
    gchar* contents = NULL;
    gsize size = 0;
    GError* error = NULL;
    if (!g_file_get_contents(file, &contents, &size, &error)) {
        webkit_uri_scheme_request_finish_error(request, error);
        g_error_free(error);
    } else {
        GInputStream* stream = g_memory_input_stream_new_from_data(contents, (gssize)size, g_free);
        webkit_uri_scheme_request_finish(request, stream, (gint64)size, content_type_for(path));
        g_object_unref(stream);
    }
    g_free(file);
}

static void on_load_changed(WebKitWebView* web_view, WebKitLoadEvent event, gpointer data) {
    (void)web_view;
    (void)data;
    if (event == WEBKIT_LOAD_FINISHED) {
        printf("{\"event\":\"load-finished\",\"monotonic_us\":%" G_GINT64_FORMAT "}\n",
               g_get_monotonic_time());
        fflush(stdout);
    }
}

int main(int argc, char** argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: bare_window UI_FOLDER\n");
        return 2;
    }
    gtk_init(&argc, &argv);
    WebKitWebContext* context = webkit_web_context_get_default();
    webkit_web_context_register_uri_scheme(context, "bare", serve, argv[1], NULL);
    webkit_security_manager_register_uri_scheme_as_secure(webkit_web_context_get_security_manager(context),
                                                          "bare");

    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), "Bare window");
    gtk_window_set_resizable(GTK_WINDOW(window), FALSE);
    gtk_window_set_decorated(GTK_WINDOW(window), FALSE);
    gtk_window_set_position(GTK_WINDOW(window), GTK_WIN_POS_CENTER);
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), NULL);

    GtkWidget* web_view = webkit_web_view_new_with_context(context);
    webkit_settings_set_hardware_acceleration_policy(webkit_web_view_get_settings(WEBKIT_WEB_VIEW(web_view)),
                                                     WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    const GdkRGBA background = {0xEE / 255.0, 0xF2 / 255.0, 0xFA / 255.0, 1.0};
    webkit_web_view_set_background_color(WEBKIT_WEB_VIEW(web_view), &background);
    gtk_widget_set_size_request(web_view, 780, 520);
    g_signal_connect(web_view, "load-changed", G_CALLBACK(on_load_changed), NULL);
    gtk_container_add(GTK_CONTAINER(window), web_view);
    webkit_web_view_load_uri(WEBKIT_WEB_VIEW(web_view), "bare://app/index.html");
    gtk_widget_show_all(window);
    gtk_main();
    return 0;
}
