/*
 * Maps full command names to bodies and fills that table with the app, event, process and window
 * query commands. A call goes to run(), which looks its name up and passes the call, the host and
 * the responder to the body found; the body then owns the answer. all_plugin_commands() builds the
 * whole table by passing it through one adder per plugin. The bodies keep no reference to the
 * host: they receive it with each call, so the table can be built before a window exists.
 */
#include "shell/plugin_commands.hpp"

#include <atomic>

#include <gtk/gtk.h>

#include "support/events.hpp"
#include "support/verify.hpp"

namespace quillmoor::shell {

using nlohmann::ordered_json;

void PluginCommands::add(std::string name, PluginCommand body) {
    // Without this check emplace would keep the first body and silently drop the second.
    VERIFY(!m_table.contains(name)); // each plugin command is registered once
    m_table.emplace(std::move(name), std::move(body));
}

// True means that a body took the call, not that it has finished or succeeded: errors travel
// through `respond`, and a dialog answers later. On false nothing was answered, so that is left to
// the caller.
bool PluginCommands::run(const CommandCall& call, PluginHost& host, Responder respond) const {
    auto it = m_table.find(std::string(call.command()));
    if (it == m_table.end()) return false;
    it->second(call, host, std::move(respond));
    return true;
}

namespace {

// A body whose answer does not depend on the host.
PluginCommand constant(ordered_json value) {
    return [value](const CommandCall&, PluginHost&, Responder respond) { respond(value); };
}

// A body answering from the main window at the time of the call.
PluginCommand window_query(std::function<ordered_json(GtkWindow*)> query) {
    return [query](const CommandCall&, PluginHost& host, Responder respond) { respond(query(host.window)); };
}

void add_app_plugin(PluginCommands& table) {
    table.add("plugin:app|version", constant(QUILLMOOR_VERSION));
    table.add("plugin:app|name", constant("Quillmoor"));
    table.add("plugin:app|identifier", constant("com.quillmoor"));
    table.add("plugin:app|supports_multiple_windows", constant(false));
}

// Listening itself lives in the page's shim; the native side hands out ids so
// that registration stays an asynchronous round trip.
void add_event_plugin(PluginCommands& table) {
    table.add("plugin:event|listen", [](const CommandCall& call, PluginHost&, Responder respond) {
        // One counter serves all events: the first accepted call gets 1, the next 2. A call with a
        // missing or refused event name returns earlier and uses up no id.
        static std::atomic<std::uint64_t> next_id{1};
        auto event = call.arg<std::string>("event");
        if (!event) return respond(std::unexpected(event.error()));
        if (auto ok = events::check_event_name(*event); !ok) return respond(std::unexpected(ok.error()));
        respond(next_id++);
    });
    table.add("plugin:event|unlisten", constant(nullptr));
    table.add("plugin:event|emit", [](const CommandCall& call, PluginHost& host, Responder respond) {
        auto event = call.arg<std::string>("event");
        if (!event) return respond(std::unexpected(event.error()));
        // Arguments that are not an object count as having no payload, so the key is looked up
        // only where a lookup is valid.
        auto payload =
            call.args().is_object() && call.args().contains("payload") ? call.args()["payload"] : support::json::Json();
        // The payload is converted to ordered_json by way of its text form.
        auto sent = host.emitter->emit(*event, ordered_json::parse(payload.dump()));
        respond(sent ? CommandOutput(nullptr) : CommandOutput(std::unexpected(sent.error())));
    });
}

void add_process_plugin(PluginCommands& table) {
    table.add("plugin:process|exit", [](const CommandCall& call, PluginHost& host, Responder respond) {
        // The code is optional: a call without one exits with status 0, while one that can't be
        // read is reported and nothing exits.
        auto code = call.arg<std::optional<int>>("code");
        if (!code) return respond(std::unexpected(code.error()));
        // The answer goes out before the exit, since the host may be shutting down once exit() is
        // called; restart below keeps the same order.
        respond(nullptr);
        host.exit(code->value_or(0));
    });
    table.add("plugin:process|restart", [](const CommandCall&, PluginHost& host, Responder respond) {
        respond(nullptr);
        host.restart();
    });
}

void add_window_queries(PluginCommands& table) {
    // GTK returns null for a window without a title, which can't become a JSON string, so an empty
    // one stands in.
    table.add("plugin:window|title", window_query([](GtkWindow* w) {
                  return ordered_json(gtk_window_get_title(w) ? gtk_window_get_title(w) : "");
              }));
    // gboolean is an int, so the comparison with 0 here and below makes the page receive true or
    // false instead of 1 or 0.
    table.add("plugin:window|is_visible",
              window_query([](GtkWindow* w) { return ordered_json(gtk_widget_get_visible(GTK_WIDGET(w)) != 0); }));
    table.add("plugin:window|is_focused",
              window_query([](GtkWindow* w) { return ordered_json(gtk_window_is_active(w) != 0); }));
    table.add("plugin:window|is_maximized",
              window_query([](GtkWindow* w) { return ordered_json(gtk_window_is_maximized(w) != 0); }));
    table.add("plugin:window|scale_factor",
              window_query([](GtkWindow* w) { return ordered_json(gtk_widget_get_scale_factor(GTK_WIDGET(w))); }));
    // GTK measures in logical pixels and the answer is in device pixels: a window of 800 x 600 at
    // scale factor 2 answers 1600 x 1200.
    table.add("plugin:window|inner_size", window_query([](GtkWindow* w) {
                  int width = 0, height = 0;
                  gtk_window_get_size(w, &width, &height);
                  int scale = gtk_widget_get_scale_factor(GTK_WIDGET(w));
                  return ordered_json{{"width", width * scale}, {"height", height * scale}};
              }));
}

} // namespace

void add_core_plugins(PluginCommands& table) {
    add_app_plugin(table);
    add_event_plugin(table);
    add_process_plugin(table);
    add_window_queries(table);
}

// The order of the adders doesn't matter, but their names must not overlap, because add() verifies
// that each is new.
PluginCommands all_plugin_commands() {
    PluginCommands table;
    add_core_plugins(table);
    add_dialog_plugin(table);
    add_opener_plugin(table);
    add_clipboard_plugin(table);
    add_path_plugin(table);
    add_autostart_plugin(table);
    return table;
}

} // namespace quillmoor::shell
