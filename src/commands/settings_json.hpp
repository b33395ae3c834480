#pragma once

// JSON-kind preference values: the compact text that is stored and the
// reader's message for a stored text that is not valid.

#include <expected>
#include <string>
#include <string_view>

#include "support/json.hpp"

namespace quillmoor::commands::settings {

// Parses a stored text, refusing repeated members; a syntax error's message
// names its line and column.
std::expected<support::json::Json, std::string> parse_stored_json(std::string_view text);

// Decodes a stored text as T (through T's strict decoder).
template <class T> std::expected<T, std::string> decode_stored(std::string_view text) {
    auto value = parse_stored_json(text);
    if (!value) return std::unexpected(std::move(value).error());
    return support::json::decode<T>(*value);
}

// The value as compact JSON text; the writer's message when it cannot be
// written (text that is not valid UTF-8).
std::expected<std::string, std::string> compact_json(const support::json::OrderedJson& value);

} // namespace quillmoor::commands::settings
