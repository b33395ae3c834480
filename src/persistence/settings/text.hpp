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

// Decimal digits after at most one sign: '+', or '-' for signed types;
// nothing else, inside the range of I; nullopt otherwise (the empty text too).
template <std::integral I> std::optional<I> parse_integer(std::string_view text) {
    const bool plus = text.starts_with('+');
    const bool minus = std::is_signed_v<I> && text.starts_with('-');
    std::string_view digits = plus || minus ? text.substr(1) : text;
    if (digits.empty()) return std::nullopt;
    for (char c : digits)
        if (c < '0' || c > '9') return std::nullopt;
    // from_chars takes a '-' but no '+'.
    std::string_view number = plus ? digits : text;
    I value{};
    auto [end, ec] = std::from_chars(number.data(), number.data() + number.size(), value);
    if (ec != std::errc() || end != number.data() + number.size()) return std::nullopt;
    return value;
}

} // namespace quillmoor::persistence::settings
