/*
 * Registers one GLib signal source per quit signal and removes them on destruction; the sources
 * hold a plain pointer to the application, which must therefore outlive the object.
 */
#include "shell/quit_signals.hpp"

#include <csignal>

#include <glib-unix.h>

#include "support/log.hpp"

namespace quillmoor::shell {

namespace {

auto logger() { return support::log::get("quillmoor_lib"); }

constexpr int QUIT_SIGNALS[] = {SIGTERM, SIGINT, SIGHUP};

gboolean quit_on_signal(gpointer app) {
    logger()->info("Quitting on a termination signal");
    static_cast<AppActions*>(app)->quit(0);
    // Keeps the source installed, so a repeated signal calls quit again and the ids stay valid for
    // the destructor to remove.
    return G_SOURCE_CONTINUE;
}

} // namespace

QuitOnSignals::QuitOnSignals(AppActions& app) {
    for (int signal : QUIT_SIGNALS) m_sources.push_back(g_unix_signal_add(signal, quit_on_signal, &app));
}

QuitOnSignals::~QuitOnSignals() {
    for (guint source : m_sources) g_source_remove(source);
}

} // namespace quillmoor::shell
