/*
 * Puts text on the desktop clipboard and shows message dialogs without blocking. A dialog's
 * callback travels in a heap-allocated DialogAnswer owned by the "response" signal connection:
 * on_response passes on the user's choice, and free_answer deletes the object when the connection
 * goes. Both paths go through answer(), whose flag lets only the first one reach the callback.
 */
#include "gtk_backend.hpp"

#include "native_window.hpp"

#include <gtk/gtk.h>

#include <exception>
#include <memory>

namespace runtime::gtk {

namespace {

// Lives as long as the dialog's response handler; answers `done` exactly once, with false
// when the dialog goes without an answer (its parent was destroyed).
struct DialogAnswer {
    std::function<void(bool)> done;
    bool answered { false };

    void answer(bool ok)
    {
        // The flag is set before the callback runs, so a second answer arriving from inside it is
        // ignored.
        if (std::exchange(answered, true))
            return;
        // The callers are C code in GTK, which an exception must not unwind through.
        try {
            done(ok);
        } catch (std::exception const& error) {
            log::error("runtime::gtk", std::string("dialog answer failed: ") + error.what());
        }
    }
};

void on_response(GtkDialog* dialog, gint response, gpointer data)
{
    // Cancel, No and closing the dialog all count as false. The answer goes before the destroy,
    // because destroying drops the handler and free_answer would otherwise answer false first.
    static_cast<DialogAnswer*>(data)->answer(response == GTK_RESPONSE_OK || response == GTK_RESPONSE_YES);
    gtk_widget_destroy(GTK_WIDGET(dialog));
}

void free_answer(gpointer data, GClosure*)
{
    std::unique_ptr<DialogAnswer> answer(static_cast<DialogAnswer*>(data));
    answer->answer(false);
}

} // namespace

Result<> GtkBackend::write_clipboard_text(std::string const& text)
{
    auto* clipboard = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
    gtk_clipboard_set_text(clipboard, text.data(), static_cast<gint>(text.size()));
    // Asks for the text to be kept by a clipboard manager, so that it can outlive the program.
    gtk_clipboard_store(clipboard);
    return {};
}

void GtkBackend::message_dialog(std::string const& window_label, DialogKind kind, std::string const& title,
    std::string const& message, std::function<void(bool)> done)
{
    // An unknown window label is no error: the dialog then opens without a parent.
    GtkWindow* parent = nullptr;
    if (auto window = find_window(window_label))
        parent = (*window)->window();
    auto buttons = kind == DialogKind::Ask ? GTK_BUTTONS_YES_NO : kind == DialogKind::Confirm ? GTK_BUTTONS_OK_CANCEL : GTK_BUTTONS_OK;
    auto type = kind == DialogKind::Message ? GTK_MESSAGE_INFO : GTK_MESSAGE_QUESTION;
    // The message is an argument to "%s", so a percent sign in it is shown as it is.
    auto* dialog = gtk_message_dialog_new(parent, GtkDialogFlags(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT), type,
        buttons, "%s", message.c_str());
    gtk_window_set_title(GTK_WINDOW(dialog), title.c_str());
    g_signal_connect_data(dialog, "response", G_CALLBACK(&on_response), new DialogAnswer { std::move(done) }, &free_answer,
        GConnectFlags(0));
    gtk_widget_show(dialog);
}

} // namespace runtime::gtk
