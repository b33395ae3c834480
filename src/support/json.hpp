#pragma once

// Strict JSON decoding shared by every record that crosses a boundary:
// missing, duplicate and unknown members and wrong value types are refused
// with one family of messages ("missing field `x`", "invalid type: …").

#include <cstdint>
#include <expected>
#include <limits>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include <nlohmann/json.hpp>

namespace quillmoor::support::json {

using Json = nlohmann::json;
using OrderedJson = nlohmann::ordered_json;

// A decode failure: the message alone, as shown to the user.
template <class T> using DecodeResult = std::expected<T, std::string>;

// The bytes a string's content takes once written as JSON text (quotes left
// out): control characters grow to "\n" or "\u0000", quotes and
// backslashes to two bytes. What answers bound their size by.
std::size_t written_string_bytes(std::string_view text);

// The length of the longest beginning of `text` written in at most `bound`
// bytes (it may end inside a UTF-8 character).
std::size_t written_prefix_length(std::string_view text, std::uint64_t bound);

// Parses text, refusing duplicate object members ("duplicate field `x`").
DecodeResult<Json> parse_strict(std::string_view text);

// The first object member that occurs twice: its name, and the keys of the
// objects that hold it, outermost first ({"a":{"b":{"x":1,"x":2}}} gives
// path a, b and field x).
struct DuplicateField {
    std::vector<std::string> path;
    std::string field;
    // "duplicate field `x`"
    std::string message() const;
};

// Valid JSON text with the first duplicate member it holds, if any; a
// repeated member's value is not to be relied on.
struct NotedParse {
    Json value;
    std::optional<DuplicateField> duplicate;
};
DecodeResult<NotedParse> parse_noting_duplicates(std::string_view text);

// "invalid type: string \"abc\", expected i64"
std::string invalid_type(const Json& value, std::string_view expected);
// "invalid value: integer `-1`, expected u32"
std::string invalid_value(const Json& value, std::string_view expected);
// "missing field `x`"
std::string missing_field(std::string_view key);
// "unknown variant `x`, expected one of `a`, `b`"
std::string unknown_variant(std::string_view value, std::span<const std::string_view> expected);
// "unknown field `x`, expected one of `a`, `b`"
std::string unknown_field(std::string_view key, std::span<const std::string_view> expected);

// A type decodes strictly when it has `static DecodeResult<T> decode(const Json&)`.
template <class T>
concept SelfDecoding = requires(const Json& j) {
    { T::decode(j) } -> std::same_as<DecodeResult<T>>;
};

template <class T> struct Decoder;

// Decodes one value of type T.
template <class T> DecodeResult<T> decode(const Json& value) { return Decoder<T>::decode(value); }

template <class T>
requires SelfDecoding<T>
struct Decoder<T> {
    static DecodeResult<T> decode(const Json& v) { return T::decode(v); }
};

template <> struct Decoder<bool> { static DecodeResult<bool> decode(const Json& v); };
template <> struct Decoder<std::string> { static DecodeResult<std::string> decode(const Json& v); };
template <> struct Decoder<double> { static DecodeResult<double> decode(const Json& v); };
template <> struct Decoder<Json> {
    static DecodeResult<Json> decode(const Json& v) { return v; }
};

// Rust-style names of integer types, as the messages quote them.
template <class I> constexpr std::string_view integer_name() {
    if constexpr (std::is_same_v<I, std::int64_t>)
        return "i64";
    else if constexpr (std::is_same_v<I, std::uint64_t>)
        return "u64";
    else if constexpr (std::is_same_v<I, std::int32_t>)
        return "i32";
    else if constexpr (std::is_same_v<I, std::uint32_t>)
        return "u32";
    else if constexpr (std::is_same_v<I, std::int16_t>)
        return "i16";
    else if constexpr (std::is_same_v<I, std::uint16_t>)
        return "u16";
    else if constexpr (std::is_same_v<I, std::uint8_t>)
        return "u8";
    else
        return "i8";
}

template <class I>
requires(std::is_integral_v<I> && !std::is_same_v<I, bool>) struct Decoder<I> {
    static DecodeResult<I> decode(const Json& v) {
        constexpr auto name = integer_name<I>();
        if (v.is_number_unsigned()) {
            auto u = v.get<std::uint64_t>();
            if (u > static_cast<std::uint64_t>(std::numeric_limits<I>::max()))
                return std::unexpected(invalid_value(v, name));
            return static_cast<I>(u);
        }
        if (v.is_number_integer()) {
            auto s = v.get<std::int64_t>();
            if constexpr (std::is_unsigned_v<I>) {
                if (s < 0) return std::unexpected(invalid_value(v, name));
                if (static_cast<std::uint64_t>(s) > std::numeric_limits<I>::max())
                    return std::unexpected(invalid_value(v, name));
            } else if (s < std::numeric_limits<I>::min() || s > std::numeric_limits<I>::max()) {
                return std::unexpected(invalid_value(v, name));
            }
            return static_cast<I>(s);
        }
        return std::unexpected(invalid_type(v, name));
    }
};

template <class T> struct Decoder<std::optional<T>> {
    static DecodeResult<std::optional<T>> decode(const Json& v) {
        if (v.is_null()) return std::optional<T>{};
        auto inner = Decoder<T>::decode(v);
        if (!inner) return std::unexpected(std::move(inner.error()));
        return std::optional<T>(std::move(*inner));
    }
};

template <class T> struct Decoder<std::vector<T>> {
    static DecodeResult<std::vector<T>> decode(const Json& v) {
        if (!v.is_array()) return std::unexpected(invalid_type(v, "a sequence"));
        std::vector<T> out;
        out.reserve(v.size());
        for (const auto& item : v) {
            auto one = Decoder<T>::decode(item);
            if (!one) return std::unexpected(std::move(one.error()));
            out.push_back(std::move(*one));
        }
        return out;
    }
};

template <class T> struct Decoder<std::map<std::string, T>> {
    static DecodeResult<std::map<std::string, T>> decode(const Json& v) {
        if (!v.is_object()) return std::unexpected(invalid_type(v, "a map"));
        std::map<std::string, T> out;
        for (const auto& [key, item] : v.items()) {
            auto one = Decoder<T>::decode(item);
            if (!one) return std::unexpected(std::move(one.error()));
            out.emplace(key, std::move(*one));
        }
        return out;
    }
};

// Reads one member of an object record: a missing member is an error unless
// T is optional (then a missing member or null reads as absent).
template <class T> struct IsOptional : std::false_type {};
template <class T> struct IsOptional<std::optional<T>> : std::true_type {};

template <class T> DecodeResult<T> field(const Json& object, std::string_view key) {
    auto it = object.find(key);
    if (it == object.end()) {
        if constexpr (IsOptional<T>::value)
            return T{};
        else
            return std::unexpected(missing_field(key));
    }
    return decode<T>(*it);
}

// Checks that a value is an object before its members are read.
DecodeResult<void> expect_object(const Json& value, std::string_view record_name);

// Refuses members outside `known` (for records that deny unknown fields).
DecodeResult<void> deny_unknown_fields(const Json& object, std::span<const std::string_view> known);

// Maps a string to one of the names in `variants`, or "unknown variant".
DecodeResult<std::size_t> variant_index(const Json& value, std::span<const std::string_view> variants);

} // namespace quillmoor::support::json
