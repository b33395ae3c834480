#pragma once

#include <functional>
#include <string>

namespace quillmoor::updater {

// Replaces the running application with the executable at the given path;
// returns only when that failed. The desktop application registers it as
// shared state.
struct Relauncher {
    std::function<void(const std::string& executable)> relaunch;
};

} // namespace quillmoor::updater
