#pragma once

#include <expected>
#include <string>

namespace quillmoor::platform {

// Hands a local file to its default application (GIO); fails with GIO's text.
std::expected<void, std::string> open_with_default_app(const std::string& path);

} // namespace quillmoor::platform
