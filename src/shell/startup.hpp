#pragma once

#include "support/error.hpp"

namespace quillmoor {
class DesktopApp;
}

namespace quillmoor::shell {

// Start-up, on the main thread once the window exists: opens the catalogue,
// starts its background jobs, registers the shared state commands receive,
// then installs the menu-bar icon, the show-window hotkey and the
// application menu. A failure ends start-up.
support::Result<void> setup(DesktopApp& app);

} // namespace quillmoor::shell
