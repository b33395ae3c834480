/*
 * Converts the walk cursor between its JSON text and WalkState. Reading goes from read_walk_cursor
 * to WalkState::from_json_text, which accepts an object or an array and passes each value to
 * read_field; the first error ends the read and travels back up as text. Only read_walk_cursor
 * checks the version and wraps failures as a NetworkError. to_json writes the object form, which
 * from_json_text can read back.
 */
#include "network/webdav/walk_state.hpp"

#include <array>

#include <fmt/format.h>

#include "network/webdav/state_json.hpp"

namespace quillmoor::network::webdav {

using support::json::DecodeResult;
using support::json::Json;

namespace {

// The position in this list is the index read_field switches on and the place of the value in the
// array form. The first two are the required ones, so reordering changes both the format and what
// may be left out.
constexpr std::array<std::string_view, 4> FIELDS = {"version", "frontier", "retained", "pruned"};

// Reads one [path, depth] pair such as ["/docs", 2]. The length is checked before either element
// is touched.
DecodeResult<FrontierEntry> frontier_entry(const Json& value) {
    if (!value.is_array()) return std::unexpected(support::json::invalid_type(value, "a tuple of size 2"));
    if (value.size() != 2)
        return std::unexpected(fmt::format("invalid length {}, expected a tuple of size 2", value.size()));
    auto path = support::json::decode<std::string>(value[0]);
    if (!path) return std::unexpected(path.error());
    auto depth = support::json::decode<std::uint64_t>(value[1]);
    if (!depth) return std::unexpected(depth.error());
    return FrontierEntry{std::move(*path), *depth};
}

// One bad entry fails the whole list, so a walk never resumes with part of its queue. An empty
// array is accepted.
DecodeResult<std::vector<FrontierEntry>> frontier(const Json& value) {
    if (!value.is_array()) return std::unexpected(support::json::invalid_type(value, "a sequence"));
    std::vector<FrontierEntry> out;
    for (const auto& item : value) {
        auto entry = frontier_entry(item);
        if (!entry) return std::unexpected(entry.error());
        out.push_back(std::move(*entry));
    }
    return out;
}

// Fills field `index` of `state` from `value`.
DecodeResult<void> read_field(WalkState& state, std::size_t index, const Json& value) {
    switch (index) {
    case 0: {
        auto version = support::json::decode<std::uint8_t>(value);
        if (!version) return std::unexpected(version.error());
        state.version = *version;
        return {};
    }
    case 1: {
        auto queue = frontier(value);
        if (!queue) return std::unexpected(queue.error());
        state.frontier = std::move(*queue);
        return {};
    }
    case 2: {
        auto retained = support::json::decode<std::vector<std::string>>(value);
        if (!retained) return std::unexpected(retained.error());
        state.retained = std::move(*retained);
        return {};
    }
    // Index 3, "pruned": both callers keep the index below 4.
    default: {
        auto pruned = support::json::decode<bool>(value);
        if (!pruned) return std::unexpected(pruned.error());
        state.pruned = *pruned;
        return {};
    }
    }
}

} // namespace

DecodeResult<WalkState> WalkState::from_json_text(std::string_view text) {
    auto parsed = detail::parse_record(text, FIELDS);
    if (!parsed) return std::unexpected(parsed.error());
    WalkState state;
    if (parsed->is_object()) {
        // Goes by FIELDS and not by the keys of the text, so unknown keys are passed over and,
        // with several bad fields, the earliest in FIELDS order is the one reported.
        for (std::size_t i = 0; i < FIELDS.size(); ++i) {
            auto it = parsed->find(FIELDS[i]);
            if (it == parsed->end()) {
                if (i < 2) return std::unexpected(support::json::missing_field(FIELDS[i]));
                // A missing "retained" or "pruned" keeps its default: an empty list, or false.
                continue;
            }
            if (auto read = read_field(state, i, *it); !read) return std::unexpected(read.error());
        }
        return state;
    }
    if (parsed->is_array()) {
        // Values left off the end keep their defaults: three elements set version, frontier and
        // retained, and pruned stays false. Five are refused, though the message speaks of 4
        // elements.
        if (parsed->size() < 2 || parsed->size() > 4)
            return std::unexpected(
                fmt::format("invalid length {}, expected struct WalkState with 4 elements", parsed->size()));
        for (std::size_t i = 0; i < parsed->size(); ++i)
            if (auto read = read_field(state, i, (*parsed)[i]); !read) return std::unexpected(read.error());
        return state;
    }
    return std::unexpected(support::json::invalid_type(*parsed, "struct WalkState"));
}

void to_json(support::json::OrderedJson& j, const WalkState& state) {
    j = support::json::OrderedJson::object();
    j["version"] = state.version;
    // Made an array explicitly so that an empty frontier is written as [], which frontier()
    // accepts; it refuses a value that is not an array.
    auto queue = support::json::OrderedJson::array();
    for (const auto& entry : state.frontier)
        queue.push_back(support::json::OrderedJson::array({entry.path, entry.depth}));
    j["frontier"] = std::move(queue);
    j["retained"] = state.retained;
    j["pruned"] = state.pruned;
}

types::Result<WalkState> read_walk_cursor(std::string_view token) {
    auto state = WalkState::from_json_text(token);
    if (!state)
        return std::unexpected(
            types::NetworkError::other(fmt::format("Invalid WebDAV walk cursor: {}", state.error())));
    // Comes after the full decode, so a cursor of another version gets this message only if its
    // fields still have the shapes read above; otherwise it is reported as invalid.
    if (state->version != WALK_STATE_VERSION)
        return std::unexpected(types::NetworkError::other(fmt::format(
            "Unsupported WebDAV walk cursor version {} (expected {})", state->version, WALK_STATE_VERSION)));
    return std::move(*state);
}

} // namespace quillmoor::network::webdav
