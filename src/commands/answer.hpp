#pragma once

// Turning store results into command answers.

#include <map>
#include <string>
#include <type_traits>

#include "commands/command_registry.hpp"

namespace quillmoor::commands {

// The result's JSON form (null for nothing), or the failure's display text unchanged.
template <class T, class E> CommandOutput answer(const std::expected<T, E>& result) {
    if (!result) return std::unexpected(support::display_text(result.error()));
    if constexpr (std::is_void_v<T>)
        return nlohmann::ordered_json(nullptr);
    else
        return nlohmann::ordered_json(*result);
}

// An object keyed by the ids written as decimal text (a map with integer
// keys would otherwise become a list of pairs).
template <class Id, class V> nlohmann::ordered_json keyed_by_id(const std::map<Id, V>& by_id) {
    auto object = nlohmann::ordered_json::object();
    for (const auto& [id, value] : by_id) object[std::to_string(id)] = value;
    return object;
}

template <class Id, class V, class E>
CommandOutput answer_keyed_by_id(const std::expected<std::map<Id, V>, E>& result) {
    if (!result) return std::unexpected(support::display_text(result.error()));
    return keyed_by_id(*result);
}

} // namespace quillmoor::commands
