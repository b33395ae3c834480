/*
 * Remembers a window's geometry and state between runs in a JSON file with one object per window
 * label. At start the saved entry is applied to the window, and then signal handlers keep a copy
 * in memory up to date; save merges that copy into the file. Reading is lenient: a missing file,
 * broken JSON or a field of the wrong type falls back to a default or to no saved state.
 */
#include "shell/window_state.hpp"

#include <gtk/gtk.h>
#include <nlohmann/json.hpp>

#include "support/dirs.hpp"

namespace quillmoor::shell {

namespace {

using nlohmann::json;

// Parsing runs without exceptions; broken text gives a discarded value, which is no object and so
// becomes an empty one, as does valid JSON such as a list.
json read_json(std::string_view text) {
    json parsed = json::parse(text, nullptr, false);
    return parsed.is_object() ? parsed : json::object();
}

// A field of another type counts as missing: "maximized": 1 gives false, and "width": 800.5 gives
// 0, which parse_window_state then rejects.
template <class T> T value_or(const json& entry, const char* key, T fallback) {
    auto it = entry.find(key);
    if (it == entry.end()) return fallback;
    if constexpr (std::is_same_v<T, bool>)
        return it->is_boolean() ? it->get<bool>() : fallback;
    else
        return it->is_number_integer() ? it->get<T>() : fallback;
}

std::optional<int> optional_int(const json& entry, const char* key) {
    auto it = entry.find(key);
    if (it == entry.end() || !it->is_number_integer()) return std::nullopt;
    return it->get<int>();
}

std::string read_file(const std::filesystem::path& file) {
    gchar* contents = nullptr;
    gsize length = 0;
    // A first run has no file yet; the empty text it gives reads as no saved state.
    if (!g_file_get_contents(file.c_str(), &contents, &length, nullptr)) return {};
    std::string text(contents, length);
    g_free(contents);
    return text;
}

} // namespace

std::optional<WindowState> parse_window_state(std::string_view text, std::string_view label) {
    json all = read_json(text);
    auto it = all.find(label);
    if (it == all.end() || !it->is_object()) return std::nullopt;
    WindowState s;
    s.width = value_or(*it, "width", 0);
    s.height = value_or(*it, "height", 0);
    if (s.width <= 0 || s.height <= 0) return std::nullopt;
    s.x = optional_int(*it, "x");
    s.y = optional_int(*it, "y");
    s.maximized = value_or(*it, "maximized", false);
    s.visible = value_or(*it, "visible", true);
    s.decorated = value_or(*it, "decorated", true);
    s.fullscreen = value_or(*it, "fullscreen", false);
    return s;
}

std::string store_window_state(std::string_view old_text, std::string_view label, const WindowState& s) {
    // Starting from the old text keeps the entries of other labels; just this label's entry is
    // replaced.
    json all = read_json(old_text);
    json entry = {{"width", s.width},     {"height", s.height},       {"maximized", s.maximized},
                  {"visible", s.visible}, {"decorated", s.decorated}, {"fullscreen", s.fullscreen}};
    // A position counts as a pair; with one half missing neither is written, and restoring ignores
    // a lone half too.
    if (s.x && s.y) {
        entry["x"] = *s.x;
        entry["y"] = *s.y;
    }
    all[std::string(label)] = entry;
    return all.dump(2);
}

WindowStateKeeper::WindowStateKeeper(std::filesystem::path file, std::string label)
    : m_file(std::move(file)), m_label(std::move(label)) {}

void WindowStateKeeper::restore_and_track(GtkWindow* window) {
    m_window = window;
    if (auto saved = parse_window_state(read_file(m_file), m_label)) {
        // Seeds the tracked state, so a window that starts maximized still has its normal size to
        // save.
        m_state = *saved;
        // The default size takes effect when the window is first shown, so this has to run before
        // that.
        gtk_window_set_default_size(window, saved->width, saved->height);
        if (saved->x && saved->y) gtk_window_move(window, *saved->x, *saved->y);
        gtk_window_set_decorated(window, saved->decorated);
        if (saved->maximized) gtk_window_maximize(window);
        if (saved->fullscreen) gtk_window_fullscreen(window);
    }
    // The handlers hold a plain pointer to this keeper, so it must stay at the same address while
    // the window can still send these signals. Connecting after the restore keeps the calls above
    // from reaching them halfway.
    g_signal_connect(window, "configure-event", G_CALLBACK(on_configure), this);
    g_signal_connect(window, "window-state-event", G_CALLBACK(on_state), this);
}

// Only the normal (not maximized, not fullscreen) geometry is remembered.
int WindowStateKeeper::on_configure(GtkWindow* window, void*, WindowStateKeeper* self) {
    // A 1000 x 700 window that is maximized keeps 1000 x 700 here, because configure events
    // arriving while either flag is set are ignored.
    if (!self->m_state.maximized && !self->m_state.fullscreen) {
        int x = 0, y = 0;
        gtk_window_get_size(window, &self->m_state.width, &self->m_state.height);
        gtk_window_get_position(window, &x, &y);
        self->m_state.x = x;
        self->m_state.y = y;
    }
    // FALSE lets GTK's own handling of the event go on.
    return FALSE;
}

int WindowStateKeeper::on_state(GtkWindow*, void* event, WindowStateKeeper* self) {
    auto state = static_cast<GdkEventWindowState*>(event)->new_window_state;
    self->m_state.maximized = (state & GDK_WINDOW_STATE_MAXIMIZED) != 0;
    self->m_state.fullscreen = (state & GDK_WINDOW_STATE_FULLSCREEN) != 0;
    return FALSE;
}

support::Result<void> WindowStateKeeper::save() const {
    // Before restore_and_track there is nothing to save, and that counts as success.
    if (!m_window) return {};
    WindowState state = m_state;
    // Visibility and decoration are not followed by the handlers, so they are read from the window
    // now; it must still exist.
    state.visible = gtk_widget_get_visible(GTK_WIDGET(m_window));
    state.decorated = gtk_window_get_decorated(m_window);
    TRY(support::dirs::ensure_dir(m_file.parent_path()));
    // The file is read again at save time, so entries that other labels wrote since the start are
    // kept.
    std::string text = store_window_state(read_file(m_file), m_label, state);
    GError* error = nullptr;
    // GLib writes a temporary file and renames it over the old one, so a failed write does not
    // leave a half-written state.
    if (g_file_set_contents(m_file.c_str(), text.data(), static_cast<gssize>(text.size()), &error)) return {};
    std::string message = error->message;
    g_error_free(error);
    return std::unexpected(
        support::make_error(support::ErrorKind::Io, support::failed_to("save the window state", message)));
}

} // namespace quillmoor::shell
