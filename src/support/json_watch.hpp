#pragma once

// Reading outside text with a watch on what the strict decoders must refuse
// but the reader can only see while it reads: members given twice, and
// nesting deeper than any message of ours (which would otherwise run the
// recursive walks over a tree, copying, comparing and writing it out, off
// the end of a thread's stack).

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/json.hpp"

namespace quillmoor::support::json {

// How deeply objects and arrays may nest in text we read.
inline constexpr int MAX_NESTING_DEPTH = 512;

// Where text nests deeper than MAX_NESTING_DEPTH: the keys of the objects
// around the first container too deep, outermost first ({"a":[{"b":[[…]]}]}
// gives a, b).
struct NestingTooDeep {
    std::vector<std::string> path;
    // "recursion limit exceeded"
    std::string message() const;
};

// Valid JSON text with the first duplicate member it holds and the first
// place it nests too deep, if any: for readers that answer such text by the
// argument that holds the fault. Every container past MAX_NESTING_DEPTH is
// left out of the value, which is therefore not to be used when it nests too
// deep; the text is still read to its end, in one pass whatever its shape.
// A repeated member keeps its last value. Text that is no JSON fails with
// the parser's message.
struct WatchedParse {
    Json value;
    std::optional<DuplicateField> duplicate;
    std::optional<NestingTooDeep> too_deep;
    // The literal text of each member of a root object whose number the value
    // holds only as a float (a fraction, an exponent, or an integer too large
    // for 64 bits), for a reader that must echo the member as it was sent.
    std::map<std::string, std::string> root_float_literals;
};
//
// A \u escape of one half of a surrogate pair without its other half is
// valid JSON by the grammar (it is what JSON.stringify writes for a string
// cut inside an emoji) but names no character. A reader of messages that
// only answer (a peer's requests) can take it as U+FFFD; any other reader
// refuses the text, as the parser does, rather than store a changed value.
enum class LoneSurrogates { Refuse, Replace };
DecodeResult<WatchedParse> parse_watched(std::string_view text, LoneSurrogates lone = LoneSurrogates::Refuse);

} // namespace quillmoor::support::json
