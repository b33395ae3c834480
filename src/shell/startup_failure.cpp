/*
 * Turns the error text of a failed start into a headline, a place and a piece of advice, and shows
 * them in a blocking GTK dialog. The kind of failure is found by searching the text for known
 * phrases; a text that matches none keeps the general headline and is pointed to the log folder.
 * The two functions share no state, so the description can be built without GTK, while showing it
 * needs GTK to be initialised.
 */
#include "shell/startup_failure.hpp"

#include <algorithm>
#include <array>
#include <string_view>

#include <fmt/format.h>
#include <gtk/gtk.h>

#include "support/dirs.hpp"

namespace quillmoor::shell {

namespace {

// The search is case-sensitive and matches anywhere in the text, which is why both read-only and
// Read-only are listed below.
bool mentions(const std::string& text, std::initializer_list<std::string_view> words) {
    return std::any_of(words.begin(), words.end(), [&](std::string_view w) { return text.find(w) != text.npos; });
}

} // namespace

// The causes come as SQLite's and the system's own texts; what a person can
// do about them follows from a few kinds.
StartupFailure describe_startup_failure(const std::string& cause, const std::filesystem::path& catalogue_dir) {
    StartupFailure failure{"Quillmoor could not start", cause, catalogue_dir.string(), {}};
    auto folder = catalogue_dir.string();
    // Tested first, so a text that mentions both a full disk and a permission problem gets the
    // disk advice.
    if (mentions(cause, {"disk is full", "No space left", "Disk quota exceeded"})) {
        failure.what = "Quillmoor could not start: the disk that holds its catalogue is full";
        failure.advice = fmt::format("Free some space on the disk that holds {}, then start Quillmoor again.", folder);
    } else if (mentions(cause, {"readonly", "read-only", "Read-only", "Permission denied", "Operation not permitted",
                                "unable to open database file", "access permission denied"})) {
        failure.what = "Quillmoor could not start: it cannot write its catalogue";
        failure.advice = fmt::format("Make {} and the files in it writable for your user (a disk mounted read-only "
                                     "must be mounted for writing), then start Quillmoor again.",
                                     folder);
    } else {
        failure.advice = fmt::format("Start Quillmoor again. If this happens again, the log file in {} says more.",
                                     support::dirs::app_state_dir().string());
    }
    return failure;
}

void show_startup_failure(const StartupFailure& failure, GtkWindow* parent) {
    // Passing the texts through "%s" keeps a percent sign in a path or error from being read as a
    // format conversion.
    GtkWidget* dialog = gtk_message_dialog_new(parent, GTK_DIALOG_MODAL, GTK_MESSAGE_ERROR, GTK_BUTTONS_CLOSE, "%s",
                                               failure.what.c_str());
    gtk_window_set_title(GTK_WINDOW(dialog), "Quillmoor could not start");
    auto where = failure.where.empty() ? std::string() : fmt::format("\n\nWhere: {}", failure.where);
    auto text = fmt::format("{}{}\n\n{}", failure.cause, where, failure.advice);
    gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog), "%s", text.c_str());
    // Blocks in a nested main loop until the person answers; the dialog still exists afterwards
    // and has to be destroyed.
    gtk_dialog_run(GTK_DIALOG(dialog));
    gtk_widget_destroy(dialog);
}

} // namespace quillmoor::shell
