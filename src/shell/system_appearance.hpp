#pragma once

namespace quillmoor {
class DesktopApp;
}

namespace quillmoor::shell {

// Follows the desktop's light or dark preference from the desktop portal for
// as long as the application runs: GTK's prefer-dark setting takes the
// portal's value, and the web view's prefers-color-scheme follows it, live.
// Without a portal the appearance is light, said once in the log. Main thread.
void follow_desktop_color_scheme(DesktopApp& app);

} // namespace quillmoor::shell
