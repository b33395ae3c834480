#include "operations/local/filename.hpp"

#include <fmt/format.h>

namespace quillmoor::operations::local {

namespace {
constexpr std::size_t MAX_NAME_BYTES = 255;
// Tested in this order: the first one present is the one reported.
constexpr char FORBIDDEN[] = {'/', '\\', ':', '*', '?', '"', '<', '>', '|'};
} // namespace

std::expected<void, std::string> validate_filename(std::string_view name) {
    if (name.empty()) return std::unexpected("Filename cannot be empty");
    if (name.size() > MAX_NAME_BYTES) return std::unexpected("Filename cannot exceed 255 characters");
    if (name == "." || name == "..") return std::unexpected("Filename cannot be '.' or '..'");
    if (name.front() == ' ' || name.back() == ' ') return std::unexpected("Filename cannot start or end with a space");
    // A path ends at a NUL: the name written would not be the name asked for.
    if (name.find('\0') != std::string_view::npos) return std::unexpected("Filename cannot contain a NUL character");
    for (char c : FORBIDDEN)
        if (name.find(c) != std::string_view::npos)
            return std::unexpected(fmt::format("Filename cannot contain '{}'", c));
    return {};
}

} // namespace quillmoor::operations::local
