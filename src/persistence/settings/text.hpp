#pragma once

// The text forms of preference values in the `settings` table. Booleans are
// "true"/"false"; integers are plain decimal text. Readers are strict so a
// hand-edited or damaged value falls back to the key's default instead of
// being guessed at.

#include <charconv>
#include <concepts>
#include <optional>
#include <string>
#include <string_view>

namespace quillmoor::persistence::settings {

// True only for exactly "true"; any other text, or no value, is false.
inline bool parse_bool(const std::optional<std::string>& text) { return text && *text == "true"; }

// The stored form of a boolean.
inline const char* bool_text(bool value) { return value ? "true" : "false"; }

// Decimal digits with an optional leading '+' (or '-' for signed types),
// nothing else, inside the range of I; nullopt otherwise (the empty text too).
template <std::integral I> std::optional<I> parse_integer(std::string_view text) {
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    std::string_view digits = text;
    if constexpr (std::is_signed_v<I>) {
        if (!digits.empty() && digits.front() == '-') digits.remove_prefix(1);
    }
    if (digits.empty()) return std::nullopt;
    for (char c : digits)
        if (c < '0' || c > '9') return std::nullopt;
    I value{};
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

} // namespace quillmoor::persistence::settings
