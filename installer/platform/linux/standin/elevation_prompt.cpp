// The stand-in machine's elevation prompt: asks whether a program may make changes to this device.
// Exit status 0 for Yes, 1 for No (or the prompt closed), 2 when no prompt could be shown.
#include <gtk/gtk.h>

int main(int argc, char** argv) {
    if (!gtk_init_check(&argc, &argv))
        return 2;
    const char* program = argc > 1 ? argv[1] : "This app";
    GtkWidget* dialog =
        gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_QUESTION, GTK_BUTTONS_NONE,
                               "Do you want to allow this app to make changes to your device?");
    gtk_message_dialog_format_secondary_markup(GTK_MESSAGE_DIALOG(dialog),
                                               "<b>%s</b>\nVerified publisher: Quillmark", program);
    gtk_window_set_title(GTK_WINDOW(dialog), "User Account Control");
    gtk_window_set_keep_above(GTK_WINDOW(dialog), TRUE);
    gtk_window_set_position(GTK_WINDOW(dialog), GTK_WIN_POS_CENTER_ALWAYS);
    gtk_dialog_add_buttons(GTK_DIALOG(dialog), "_Yes", GTK_RESPONSE_YES, "_No", GTK_RESPONSE_NO, nullptr);
    gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_NO);
    int response = gtk_dialog_run(GTK_DIALOG(dialog));
    return response == GTK_RESPONSE_YES ? 0 : 1;
}
