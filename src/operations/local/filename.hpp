#pragma once

#include <expected>
#include <string>
#include <string_view>

namespace quillmoor::operations::local {

// Checks a file name the user gave before any file is touched; the refusal
// text names the first rule it breaks ("Filename cannot contain '/'").
std::expected<void, std::string> validate_filename(std::string_view name);

} // namespace quillmoor::operations::local
