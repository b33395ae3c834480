#pragma once

#include <cstdint>
#include <string>
#include <variant>

namespace quillmoor::persistence {

// One value bound to a "?" placeholder, in placeholder order. Values from
// requests only ever reach SQL this way, never as statement text.
using SqlParam = std::variant<std::monostate, std::int64_t, double, std::string>;

} // namespace quillmoor::persistence
