#pragma once

// Reading outside text with a watch on what the strict decoders must refuse
// but the reader can only see while it reads: members given twice, and
// nesting deeper than any message of ours (which would otherwise run the
// recursive walks over a tree, copying, comparing and writing it out, off
// the end of a thread's stack).

#include <optional>
#include <set>
#include <string>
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

// Watches one parse through nlohmann's parser callback: notes the first
// member given twice, and leaves out every container nested deeper than
// MAX_NESTING_DEPTH, noting the first. The parser keeps its own stack, so
// text of any depth is read to its end without a deep tree being built; a
// value read with a noted nesting lacks what lay too deep.
class ParseWatch {
public:
    // The callback to hand the parser; it refers to this watch.
    Json::parser_callback_t callback();
    const std::optional<DuplicateField>& duplicate() const { return m_duplicate; }
    const std::optional<NestingTooDeep>& too_deep() const { return m_too_deep; }

private:
    struct OpenContainer {
        bool object = false;
        std::set<std::string> names;
        std::string current;
    };

    bool on_event(int depth, Json::parse_event_t event, const Json& parsed);
    std::vector<std::string> keys_around(std::size_t depth) const;

    // Indexed by depth. A left-out container reports no end, so each event
    // first cuts the list back to its own depth.
    std::vector<OpenContainer> m_open;
    std::optional<DuplicateField> m_duplicate;
    std::optional<NestingTooDeep> m_too_deep;
};

// Valid JSON text with the first duplicate member it holds and the first
// place it nests too deep, if any: for readers that answer such text by the
// argument that holds the fault.
struct WatchedParse {
    Json value;
    std::optional<DuplicateField> duplicate;
    std::optional<NestingTooDeep> too_deep;
};
DecodeResult<WatchedParse> parse_watched(std::string_view text);

} // namespace quillmoor::support::json
