/*
 * Carries the desktop portal's colour scheme into GTK's dark-theme setting. The app starts light,
 * and a watch then applies each scheme it reports; if the portal gives none, the light start
 * simply stands.
 */
#include "shell/system_appearance.hpp"

#include <gtk/gtk.h>

#include "platform/desktop_portal.hpp"
#include "shell/desktop_app.hpp"
#include "support/log.hpp"

namespace quillmoor::shell {

namespace {

namespace portal = platform::desktop_portal;

auto logger() { return support::log::get("quillmoor_lib::shell::appearance"); }

// WebKitGTK does not read the portal itself, but reports a dark
// prefers-color-scheme while GTK prefers a dark theme.
void prefer_dark(bool dark) {
    // GTK has no default settings object without a default screen; the preference is then dropped.
    if (GtkSettings* settings = gtk_settings_get_default())
        g_object_set(settings, "gtk-application-prefer-dark-theme", dark ? TRUE : FALSE, nullptr);
}

} // namespace

void follow_desktop_color_scheme(DesktopApp& app) {
    // Set before the watch starts, so the failure callback has nothing to undo and just logs.
    prefer_dark(false);
    std::shared_ptr<portal::ColorSchemeWatch> watch = portal::ColorSchemeWatch::start(
        [](portal::ColorScheme scheme) {
            logger()->info("Desktop colour scheme: {}", scheme == portal::ColorScheme::PreferDark ? "dark" : "light");
            prefer_dark(scheme == portal::ColorScheme::PreferDark);
        },
        [](const std::string& why) {
            logger()->info("No colour scheme from the desktop portal ({}); following a light appearance", why);
        });
    app.state()->manage<portal::ColorSchemeWatch>(watch);
}

} // namespace quillmoor::shell
