// The "clipboard-manager" plugin: plain text on the system clipboard.
#include <gtk/gtk.h>

#include "shell/plugin_commands.hpp"

namespace quillmoor::shell {

namespace {

// Runs from the main loop once the clipboard owner has answered. GTK passes null when the
// clipboard holds no text, and the page then gets an empty string instead of an error.
void on_text_received(GtkClipboard*, const gchar* text, gpointer data) {
    auto* respond = static_cast<Responder*>(data);
    (*respond)(text ? nlohmann::ordered_json(text) : nlohmann::ordered_json(""));
    delete respond;
}

} // namespace

void add_clipboard_plugin(PluginCommands& table) {
    table.add("plugin:clipboard-manager|read_text", [](const CommandCall&, PluginHost&, Responder respond) {
        // The request returns before the text arrives, so the responder moves to the heap;
        // on_text_received answers through it once and deletes it.
        gtk_clipboard_request_text(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD), on_text_received,
                                   new Responder(std::move(respond)));
    });
    table.add("plugin:clipboard-manager|write_text", [](const CommandCall& call, PluginHost&, Responder respond) {
        auto text = call.arg<std::string>("text");
        if (!text) return respond(std::unexpected(text.error()));
        // GTK copies the text, so the local string may go out of scope; the length is in bytes,
        // not characters.
        gtk_clipboard_set_text(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD), text->c_str(),
                               static_cast<gint>(text->size()));
        respond(nullptr);
    });
}

} // namespace quillmoor::shell
