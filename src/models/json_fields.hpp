#pragma once

// Small helpers for writing record fields whose JSON form distinguishes
// "always written, null when absent" from "left out when absent".

#include <optional>

#include "support/json.hpp"

namespace quillmoor::models {

// The value, or JSON null when absent.
template <class T> support::json::OrderedJson nullable(const std::optional<T>& value) {
    if (!value) return nullptr;
    return support::json::OrderedJson(*value);
}

// Writes `key` only when the value is present.
template <class T>
void put_if_present(support::json::OrderedJson& object, const char* key, const std::optional<T>& value) {
    if (value) object[key] = *value;
}

} // namespace quillmoor::models
