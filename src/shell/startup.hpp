#pragma once

#include "shell/hotkey.hpp"
#include "support/error.hpp"

namespace quillmoor {

class DesktopApp;

// Opens the catalogue, starts the catalogue's and indexing's background work
// and registers the shared state commands receive. Answers the show-window
// hotkey to register once the menus exist. A failure ends start-up.
support::Result<global_shortcut::GlobalHotkeyDef> open_shared_state(DesktopApp& app);

} // namespace quillmoor
