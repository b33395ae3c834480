#pragma once

#include <functional>
#include <string>

namespace quillmoor::updater {

// Ends the running application and starts the executable at the given
// path in its place; the desktop application registers it as shared state.
struct Relauncher {
    std::function<void(const std::string& executable)> relaunch;
};

} // namespace quillmoor::updater
