// The "dialog" plugin: native open, save and message dialogs, answered when
// the user closes them.
#include <gtk/gtk.h>

#include "shell/plugin_commands.hpp"
#include "shell/scripted_chooser.hpp"

namespace quillmoor::shell {

namespace {

using nlohmann::ordered_json;

// Lives on the heap from show_chooser until on_chooser_response, since the user's answer comes
// after show_chooser has returned.
struct ChooserRequest {
    Responder respond;
    bool multiple = false;
};

// The caller of GTK's getter owns both the list and its strings, so each name is freed once copied
// and the list itself last. With `multiple` the result is an array, even for one file; without it,
// the first path alone, or null if there is none.
ordered_json chosen_paths(GtkFileChooser* chooser, bool multiple) {
    GSList* files = gtk_file_chooser_get_filenames(chooser);
    ordered_json paths = ordered_json::array();
    for (GSList* it = files; it; it = it->next) {
        paths.push_back(static_cast<const char*>(it->data));
        g_free(it->data);
    }
    g_slist_free(files);
    if (multiple) return paths;
    return paths.empty() ? ordered_json(nullptr) : paths.front();
}

// Any response other than ACCEPT answers null, so cancelling reaches the page as a success without
// a path, not as an error.
void on_chooser_response(GtkNativeDialog* dialog, int response, gpointer data) {
    auto* request = static_cast<ChooserRequest*>(data);
    ordered_json answer = nullptr;
    if (response == GTK_RESPONSE_ACCEPT) answer = chosen_paths(GTK_FILE_CHOOSER(dialog), request->multiple);
    request->respond(std::move(answer));
    delete request;
    // A native chooser belongs to whoever created it, so this drops the reference from
    // show_chooser; without it each dialog would leak.
    g_object_unref(dialog);
}

// An argument that is absent and one that fails to read both give the fallback, so optional dialog
// settings never fail a command.
template <class T> T arg_or(const CommandCall& call, std::string_view key, T fallback) {
    auto value = call.arg<std::optional<T>>(key);
    return value && *value ? **value : fallback;
}

void show_chooser(const CommandCall& call, PluginHost& host, Responder respond, GtkFileChooserAction action) {
    const bool directory = arg_or(call, "directory", false);
    // Saving names a single target, so `multiple` is ignored there whatever the page sent.
    const bool multiple = action != GTK_FILE_CHOOSER_ACTION_SAVE && arg_or(call, "multiple", false);
    // Comes after `multiple`, which shapes the scripted answer, and before any GTK object exists,
    // so returning here leaves nothing to release.
    if (auto scripted = scripted_chooser_answer(multiple)) return respond(std::move(*scripted));
    // `directory` changes only an open dialog; a save dialog keeps its action.
    if (action == GTK_FILE_CHOOSER_ACTION_OPEN && directory) action = GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER;
    const std::string title = arg_or<std::string>(call, "title", "");
    GtkFileChooserNative* dialog = gtk_file_chooser_native_new(title.c_str(), host.window, action, nullptr, nullptr);
    auto* chooser = GTK_FILE_CHOOSER(dialog);
    gtk_file_chooser_set_select_multiple(chooser, multiple);
    const std::string start = arg_or<std::string>(call, "defaultPath", "");
    // Without a folder to start in, GTK opens on "Recent", where a typed path
    // and Enter do nothing and "Open" stays disabled: the home folder instead.
    if (start.empty() || !g_file_test(start.c_str(), G_FILE_TEST_IS_DIR))
        gtk_file_chooser_set_current_folder(chooser, g_get_home_dir());
    // An existing folder becomes the starting place. Anything else is used only when saving, as
    // the suggested name: "report.csv" opens the home folder with that name filled in, while an
    // open dialog just starts at home.
    if (!start.empty()) {
        if (g_file_test(start.c_str(), G_FILE_TEST_IS_DIR))
            gtk_file_chooser_set_current_folder(chooser, start.c_str());
        else if (action == GTK_FILE_CHOOSER_ACTION_SAVE)
            gtk_file_chooser_set_current_name(chooser, start.c_str());
    }
    auto* request = new ChooserRequest{std::move(respond), multiple};
    g_signal_connect(dialog, "response", G_CALLBACK(on_chooser_response), request);
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
}

// Unknown kinds are shown as information, the same as the default "info".
GtkMessageType message_type(const std::string& kind) {
    if (kind == "warning") return GTK_MESSAGE_WARNING;
    if (kind == "error") return GTK_MESSAGE_ERROR;
    return GTK_MESSAGE_INFO;
}

// Answers true only for the OK button; closing the dialog another way gives false. The handler
// owns the responder and destroys the dialog, which GTK doesn't do by itself after a response.
void on_message_response(GtkDialog* dialog, int response, gpointer data) {
    auto* respond = static_cast<Responder*>(data);
    (*respond)(ordered_json(response == GTK_RESPONSE_OK));
    delete respond;
    gtk_widget_destroy(GTK_WIDGET(dialog));
}

// Only the message is required: a missing title or kind has a default, but a missing message is an
// error and no dialog opens.
void show_message(const CommandCall& call, PluginHost& host, Responder respond) {
    auto message = call.arg<std::string>("message");
    if (!message) return respond(std::unexpected(message.error()));
    const std::string title = arg_or<std::string>(call, "title", "Quillmoor");
    // The text goes in through "%s", so a percent sign in the page's message is shown as it is and
    // not read as a format directive.
    GtkWidget* dialog =
        gtk_message_dialog_new(host.window, GTK_DIALOG_MODAL, message_type(arg_or<std::string>(call, "kind", "info")),
                               GTK_BUTTONS_OK, "%s", message->c_str());
    gtk_window_set_title(GTK_WINDOW(dialog), title.c_str());
    g_signal_connect(dialog, "response", G_CALLBACK(on_message_response), new Responder(std::move(respond)));
    gtk_widget_show(dialog);
}

} // namespace

void add_dialog_plugin(PluginCommands& table) {
    table.add("plugin:dialog|open", [](const CommandCall& call, PluginHost& host, Responder respond) {
        show_chooser(call, host, std::move(respond), GTK_FILE_CHOOSER_ACTION_OPEN);
    });
    table.add("plugin:dialog|save", [](const CommandCall& call, PluginHost& host, Responder respond) {
        show_chooser(call, host, std::move(respond), GTK_FILE_CHOOSER_ACTION_SAVE);
    });
    table.add("plugin:dialog|message", show_message);
}

} // namespace quillmoor::shell
