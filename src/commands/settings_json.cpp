#include "commands/settings_json.hpp"

namespace quillmoor::commands::settings {

namespace {

// nlohmann's message without its "[json.exception.…] " tag.
std::string reader_message(const std::exception& e) {
    std::string_view what = e.what();
    if (auto tag_end = what.find("] "); what.starts_with("[json.exception.") && tag_end != std::string_view::npos)
        what.remove_prefix(tag_end + 2);
    return std::string(what);
}

} // namespace

// The strict parser says which member is repeated; nlohmann's own parse
// error says where the syntax breaks.
std::expected<support::json::Json, std::string> parse_stored_json(std::string_view text) {
    auto strict = support::json::parse_strict(text);
    if (strict || support::json::Json::accept(text)) return strict;
    try {
        auto parsed = support::json::Json::parse(text);
        (void)parsed;
    } catch (const support::json::Json::exception& e) {
        return std::unexpected(reader_message(e));
    }
    return strict;
}

std::expected<std::string, std::string> compact_json(const support::json::OrderedJson& value) {
    try {
        return value.dump();
    } catch (const support::json::OrderedJson::exception& e) {
        return std::unexpected(reader_message(e));
    }
}

} // namespace quillmoor::commands::settings
