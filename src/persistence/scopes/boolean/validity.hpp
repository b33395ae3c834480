#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "persistence/scopes/boolean/parser.hpp"

namespace quillmoor::search::boolean::validity {

enum class ValidityState { Valid, Empty, Incomplete, Malformed };

// How a query the user is typing stands, for the filter bar to show.
struct SearchQueryValidity {
    ValidityState state = ValidityState::Empty;
    std::optional<std::string> message;

    bool operator==(const SearchQueryValidity&) const = default;
};

// "valid", "empty", "incomplete" or "malformed".
std::string_view state_name(ValidityState state);

// The validity of a parse result: a tree is valid, no query is empty, a query
// over the limits or holding a control character is malformed, any other
// error is incomplete.
SearchQueryValidity validity_of(const ParseOutcome& outcome);

// {"state": …, "message": text or null}, in that order.
void to_json(nlohmann::ordered_json& out, const SearchQueryValidity& validity);

} // namespace quillmoor::search::boolean::validity
