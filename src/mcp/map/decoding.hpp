#pragma once

// Small pieces the argument records decode with.

#include <array>
#include <cstddef>
#include <string_view>
#include <type_traits>
#include <utility>

#include "support/json.hpp"

namespace quillmoor::mcp::map {

// Reads one optional member into `member`; absent and null leave it empty.
template <class T>
support::json::DecodeResult<void> read_field(const support::json::Json& object, T& member, std::string_view key) {
    auto value = support::json::field<T>(object, key);
    if (!value) return std::unexpected(value.error());
    member = std::move(*value);
    return {};
}

// An enumeration written as one of `names`, in the enumerators' order.
template <class E, std::size_t N> support::json::DecodeResult<E>
decode_enum(const support::json::Json& value, const std::array<std::string_view, N>& names) {
    auto index = support::json::variant_index(value, names);
    if (!index) return std::unexpected(index.error());
    return static_cast<E>(*index);
}

} // namespace quillmoor::mcp::map
