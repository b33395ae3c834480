#include "commands/scope.hpp"

#include "support/utf8.hpp"

namespace quillmoor::commands::scope {

namespace {

constexpr std::size_t MAX_NAME_CHARACTERS = 100;

} // namespace

// Names decoded from JSON text are valid UTF-8; anything else holds no name
// and is refused as empty.
std::expected<std::string, std::string> checked_scope_name(std::string_view name) {
    auto checked = support::utf8::check_name(name, MAX_NAME_CHARACTERS);
    if (checked) return std::string(*checked);
    if (checked.error() == support::utf8::NameProblem::Empty)
        return std::unexpected(std::string("Scope name cannot be empty"));
    return std::unexpected(std::string("Name too long: max 100 characters"));
}

} // namespace quillmoor::commands::scope
