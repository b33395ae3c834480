/*
 * Provides the shared refusal messages, the strict parsing steps and the non-template decoders.
 * Text goes through parse_watched, which yields the value along with any duplicate member or
 * excess depth it met; parse_noting_duplicates refuses the depth and passes the duplicate on, and
 * parse_strict refuses that too. The decoders and record checks then test a value's type before
 * reading it and return a message on mismatch.
 */
#include "support/json.hpp"

#include <fmt/format.h>

#include "support/json_watch.hpp"

namespace quillmoor::support::json {

namespace {

// What serde-style messages call a value: `string "abc"`, `integer `5``, `map`.
std::string describe(const Json& v) {
    // Signed and unsigned numbers are separate types in the JSON library, yet both read as
    // "integer" in messages.
    switch (v.type()) {
    case Json::value_t::null: return "null";
    case Json::value_t::boolean: return fmt::format("boolean `{}`", v.get<bool>());
    case Json::value_t::number_integer: return fmt::format("integer `{}`", v.get<std::int64_t>());
    case Json::value_t::number_unsigned: return fmt::format("integer `{}`", v.get<std::uint64_t>());
    case Json::value_t::number_float: return fmt::format("floating point `{}`", v.get<double>());
    // dump() adds the quotes and escapes, so the text appears as it would in JSON.
    case Json::value_t::string: return fmt::format("string {}", v.dump());
    case Json::value_t::array: return "sequence";
    case Json::value_t::object: return "map";
    default: return "value";
    }
}

// The wording follows the count: two names are joined by "or", three give "expected one of `a`,
// `b`, `c`".
std::string expected_list(std::span<const std::string_view> names) {
    if (names.empty()) return "there are no variants";
    if (names.size() == 1) return fmt::format("expected `{}`", names[0]);
    if (names.size() == 2) return fmt::format("expected `{}` or `{}`", names[0], names[1]);
    std::string out = "expected one of ";
    for (std::size_t i = 0; i < names.size(); ++i) out += fmt::format("{}`{}`", i ? ", " : "", names[i]);
    return out;
}

} // namespace

// For a value of the wrong JSON type; invalid_value is for a right type whose value does not fit,
// such as -1 for u32.
std::string invalid_type(const Json& value, std::string_view expected) {
    return fmt::format("invalid type: {}, expected {}", describe(value), expected);
}

std::string invalid_value(const Json& value, std::string_view expected) {
    return fmt::format("invalid value: {}, expected {}", describe(value), expected);
}

std::string missing_field(std::string_view key) { return fmt::format("missing field `{}`", key); }

std::string unknown_variant(std::string_view value, std::span<const std::string_view> expected) {
    return fmt::format("unknown variant `{}`, {}", value, expected_list(expected));
}

std::string unknown_field(std::string_view key, std::span<const std::string_view> expected) {
    return fmt::format("unknown field `{}`, {}", key, expected_list(expected));
}

std::string DuplicateField::message() const { return fmt::format("duplicate field `{}`", field); }

// Text nesting too deep is refused: its value would lack what lay too deep.
DecodeResult<NotedParse> parse_noting_duplicates(std::string_view text) {
    auto parsed = parse_watched(text);
    if (!parsed) return std::unexpected(std::string("invalid JSON"));
    // Depth is checked before duplicates are handed on, so text with both faults is reported as
    // too deep.
    if (parsed->too_deep) return std::unexpected(parsed->too_deep->message());
    return NotedParse{std::move(parsed->value), std::move(parsed->duplicate)};
}

namespace {

std::size_t json_written_size_of(unsigned char c) {
    constexpr std::size_t SHORT_ESCAPE = 2, CODE_ESCAPE = 6;
    if (c == '"' || c == '\\' || c == '\b' || c == '\f' || c == '\n' || c == '\r' || c == '\t') return SHORT_ESCAPE;
    return c < 0x20 ? CODE_ESCAPE : 1;
}

} // namespace

std::size_t written_string_bytes(std::string_view text) {
    std::size_t bytes = 0;
    for (unsigned char c : text) bytes += json_written_size_of(c);
    return bytes;
}

std::size_t written_prefix_length(std::string_view text, std::uint64_t bound) {
    std::uint64_t bytes = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        bytes += json_written_size_of(static_cast<unsigned char>(text[i]));
        // Stops before the byte that would pass the bound: for a"b and bound 2, "a" makes 1 and
        // the quote makes 3, so the result is 1. An escape is never counted in part.
        if (bytes > bound) return i;
    }
    return text.size();
}

DecodeResult<Json> parse_strict(std::string_view text) {
    auto parsed = parse_noting_duplicates(text);
    if (!parsed) return std::unexpected(parsed.error());
    // The value is dropped here, because a repeated member leaves it unclear which one was meant.
    if (parsed->duplicate) return std::unexpected(parsed->duplicate->message());
    return std::move(parsed->value);
}

DecodeResult<bool> Decoder<bool>::decode(const Json& v) {
    if (!v.is_boolean()) return std::unexpected(invalid_type(v, "a boolean"));
    return v.get<bool>();
}

DecodeResult<std::string> Decoder<std::string>::decode(const Json& v) {
    if (!v.is_string()) return std::unexpected(invalid_type(v, "a string"));
    return v.get<std::string>();
}

DecodeResult<double> Decoder<double>::decode(const Json& v) {
    // Integers are accepted as well, so 5 decodes as 5.0; a number written as a string is refused.
    if (!v.is_number()) return std::unexpected(invalid_type(v, "f64"));
    return v.get<double>();
}

// Run this before deny_unknown_fields or field, which take for granted that the value is an
// object.
DecodeResult<void> expect_object(const Json& value, std::string_view record_name) {
    if (!value.is_object()) return std::unexpected(invalid_type(value, fmt::format("struct {}", record_name)));
    return {};
}

DecodeResult<void> deny_unknown_fields(const Json& object, std::span<const std::string_view> known) {
    for (const auto& [key, _] : object.items()) {
        bool found = false;
        // Compares against each known name in turn, which suits short lists. The message names the
        // first unknown key in the object's iteration order, which for Json is sorted by key.
        for (auto name : known) found = found || name == key;
        if (!found) return std::unexpected(unknown_field(key, known));
    }
    return {};
}

// The result is a position in `variants`, so callers that map it to an enum must keep both in the
// same order. Matching is exact, including case.
DecodeResult<std::size_t> variant_index(const Json& value, std::span<const std::string_view> variants) {
    if (!value.is_string()) return std::unexpected(invalid_type(value, "a string"));
    const auto& text = value.get_ref<const std::string&>();
    for (std::size_t i = 0; i < variants.size(); ++i)
        if (variants[i] == text) return i;
    return std::unexpected(unknown_variant(text, variants));
}

} // namespace quillmoor::support::json
