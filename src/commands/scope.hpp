#pragma once

// Saved scopes and the filtered reads across all sources.

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "support/json.hpp"

namespace quillmoor {
class CommandRegistry;
}

namespace quillmoor::commands::scope {

// One entry of "reorder_scopes": {"scopeId", "order"}, both required.
struct ScopeOrder {
    std::int64_t scope_id = 0;
    std::int32_t order = 0;
    static support::json::DecodeResult<ScopeOrder> decode(const support::json::Json& value);
};

// The stored form of a scope name: trimmed of white space at both ends,
// not empty and at most 100 characters, or the message that refuses it.
std::expected<std::string, std::string> checked_scope_name(std::string_view name);

} // namespace quillmoor::commands::scope

namespace quillmoor::commands {

// Adds "get_scopes", "create_scope", "update_scope", "delete_scope",
// "reorder_scopes", "get_filtered_files", "get_filtered_file_count" and
// "get_filtered_counts_by_source".
void register_scope_commands(CommandRegistry& registry);

} // namespace quillmoor::commands
