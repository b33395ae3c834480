#pragma once

#include <chrono>
#include <cstdint>

namespace quillmoor::persistence {

// The current time in whole seconds since the Unix epoch, as rows store it.
inline std::int64_t unix_now() {
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

} // namespace quillmoor::persistence
