/*
 * Makes each outcome of adding a source and writes it as tagged JSON. The factories fill only the
 * fields their type uses, and to_json picks the keys by type, reading `text` as a path or as a
 * message. It relies on that pairing, so results are best made through the factories.
 */
#include "models/add_source_result.hpp"

#include <array>
#include <string_view>

#include <fmt/format.h>

namespace quillmoor::models {

namespace {

using support::json::OrderedJson;
using Type = AddSourceResult::Type;

// Indexed by the value of Type, so the order must follow the enum: PathOverlap is 3 and gives
// "pathOverlap". A new type needs its tag at the same position.
constexpr std::array<std::string_view, 8> TYPE_TAGS = {
    "success",          "valid",         "alreadyExists",     "pathOverlap",
    "permissionDenied", "notADirectory", "systemRootBlocked", "error",
};

AddSourceResult with_text(Type type, std::string text) {
    AddSourceResult result;
    result.type = type;
    result.text = std::move(text);
    return result;
}

} // namespace

AddSourceResult AddSourceResult::success(source::Source added) {
    AddSourceResult result;
    result.type = Type::Success;
    result.source = std::move(added);
    return result;
}

// Relies on the member defaults, where `type` starts as Valid.
AddSourceResult AddSourceResult::valid() { return AddSourceResult{}; }

AddSourceResult AddSourceResult::already_exists(std::string path, std::optional<source::Source> existing) {
    auto result = with_text(Type::AlreadyExists, std::move(path));
    result.source = std::move(existing);
    return result;
}

AddSourceResult AddSourceResult::path_overlap(std::string new_path, source::Source existing, OverlapType overlap) {
    auto result = with_text(Type::PathOverlap, std::move(new_path));
    result.source = std::move(existing);
    result.overlap = overlap;
    return result;
}

AddSourceResult AddSourceResult::permission_denied(std::string path) {
    return with_text(Type::PermissionDenied, std::move(path));
}

AddSourceResult AddSourceResult::not_a_directory(std::string path) {
    return with_text(Type::NotADirectory, std::move(path));
}

AddSourceResult AddSourceResult::system_root_blocked(std::string path) {
    return with_text(Type::SystemRootBlocked, std::move(path));
}

AddSourceResult AddSourceResult::path_missing(const std::string& path) {
    return with_text(Type::Error, fmt::format("Path does not exist: {}", path));
}

void to_json(OrderedJson& j, const AddSourceResult& result) {
    j = OrderedJson::object();
    j["type"] = TYPE_TAGS[static_cast<std::size_t>(result.type)];
    switch (result.type) {
    // Dereferenced unchecked: a Success must carry its source, as success() ensures. PathOverlap
    // below has the same rule, while AlreadyExists may lack one and then omits the key.
    case Type::Success: j["source"] = *result.source; break;
    case Type::Valid: break;
    case Type::PathOverlap:
        j["new_path"] = result.text;
        j["existing_source"] = *result.source;
        j["overlap_type"] = result.overlap == AddSourceResult::OverlapType::Parent ? "parent" : "child";
        break;
    case Type::AlreadyExists:
        j["path"] = result.text;
        if (result.source) j["existing_source"] = *result.source;
        break;
    case Type::Error: j["message"] = result.text; break;
    // PermissionDenied, NotADirectory and SystemRootBlocked carry just the path.
    default: j["path"] = result.text;
    }
}

} // namespace quillmoor::models
