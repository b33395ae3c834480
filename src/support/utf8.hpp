#pragma once

// The one text module: every check, case mapping and count over UTF-8 text
// goes through here, so a text stored by one part of the program and a text
// compared with it by another are treated by the same rule.

#include <cstddef>
#include <expected>
#include <string>
#include <string_view>

namespace quillmoor::support::utf8 {

// True when `text` is well-formed UTF-8 (no overlong forms, surrogates or
// code points past U+10FFFF). Names that fail this are skipped, never converted.
bool is_valid_utf8(std::string_view text);

// The length of the valid UTF-8 sequence that starts at byte `at`, or 0 when
// none does (a stray continuation byte, a truncated or malformed sequence).
std::size_t valid_sequence_length(std::string_view text, std::size_t at);

// The length of the maximal ill-formed subpart that starts at byte `at`,
// where valid_sequence_length is 0: the lead byte and the continuation bytes
// that could still have completed it (at least 1).
std::size_t ill_formed_length(std::string_view text, std::size_t at);

// The length of the longest prefix of valid UTF-8 `text` that is at most
// `limit` bytes long and ends on a character boundary.
std::size_t floor_char_boundary(std::string_view text, std::size_t limit);

// `bytes` as UTF-8 text: every byte that starts no valid sequence becomes U+FFFD.
std::string to_valid_utf8(std::string_view bytes);

// Unicode simple lower-casing, one code point to one code point (so "İ" gives
// "i" and every "Σ" gives "σ"). Text that is not valid UTF-8 is lowered in
// ASCII only, byte for byte, so nothing is lost. Stored extensions, the type
// filter's values and name sort keys all use this rule.
std::string to_lower_utf8(std::string_view text);

// The bytes read as UTF-8, every maximal ill-formed subpart replaced by one
// U+FFFD (so a character cut off at the end becomes a single U+FFFD);
// everything else, NUL bytes and a byte-order mark included, is kept. The
// form in which file paths and previewed text reach the interface and the
// catalogue.
std::string lossy_utf8(std::string_view text);

// Every lower-case letter made upper case and every other character lower
// case, by Unicode's simple mappings (a probe of whether a volume ignores case).
std::string swap_case(std::string_view text);

// `text` without the Unicode White_Space characters at either end.
std::string_view trim_white_space(std::string_view text);

// The number of Unicode scalar values in UTF-8 `text` (not its bytes).
std::size_t scalar_count(std::string_view text);

// True when `text` holds a control character (U+0000 to U+001F, U+007F to
// U+009F): a NUL cuts a path or a C string short, the others show as nothing.
bool has_control_character(std::string_view text);

// `text` (valid UTF-8) without its control characters, as
// has_control_character counts them: for outside words shown in a message.
std::string without_control_characters(std::string_view text);

// True when `text` holds a bidirectional formatting character (U+200E,
// U+200F, U+202A to U+202E, U+2066 to U+2069): unseen, they reorder what is
// shown around them, so "exe.txt" can read as something else.
bool has_bidi_formatting(std::string_view text);

// True when a name a remote side gives cannot become a row or a local file
// name: it holds a control character or a bidirectional formatting one.
bool is_refused_remote_name(std::string_view text);

// What is wrong with a name a user gave a tag, a colour label or a scope.
enum class NameProblem {
    Empty,   // nothing but white space, or not valid UTF-8
    TooLong, // more scalar values than allowed
};

// The name without white space at either end, when it is valid UTF-8, not
// empty and at most `max_scalars` scalar values long.
std::expected<std::string_view, NameProblem> check_name(std::string_view name, std::size_t max_scalars);

} // namespace quillmoor::support::utf8
