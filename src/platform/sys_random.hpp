#pragma once

#include <cstddef>
#include <span>

#include "support/error.hpp"

namespace quillmoor::platform::sys {

// Fills `out` with bytes from the kernel's random source (getrandom),
// fit for keys. Waits only while the pool is not yet initialised at boot.
support::Result<void> fill_random(std::span<std::byte> out);

} // namespace quillmoor::platform::sys
