/*
 * Derives a hit's match type from its path and the query, and writes hits as JSON. The file name
 * is cut from the path first, so a query that occurs only in a parent folder counts as a content
 * match.
 */
#include "search/provider/content_search_hit.hpp"

#include <nlohmann/json.hpp>

#include "support/utf8.hpp"

namespace quillmoor::search::provider {

namespace {

std::string lowered(std::string_view text) { return support::utf8::to_lower_utf8(support::utf8::lossy_utf8(text)); }

} // namespace

// The result is a view into `path` and is valid only as long as that text. "/a/b//" is trimmed to
// "/a/b" and gives "b"; the size test stops the trimming at a lone "/".
std::string_view file_name_of(std::string_view path) {
    while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
    auto slash = path.rfind('/');
    auto name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    if (name == ".." || name == "/") return {};
    return name;
}

MatchType determine_match_type(std::string_view path, std::string_view query) {
    return lowered(file_name_of(path)).find(lowered(query)) != std::string::npos ? MatchType::Filename
                                                                                 : MatchType::Content;
}

void to_json(nlohmann::ordered_json& out, MatchType type) {
    out = type == MatchType::Filename ? "Filename" : "Content";
}

void to_json(nlohmann::ordered_json& out, const ContentSearchHit& hit) {
    auto optional_text = [](const std::optional<std::string>& text) {
        return text ? nlohmann::ordered_json(*text) : nlohmann::ordered_json(nullptr);
    };
    out = nlohmann::ordered_json::object();
    out["path"] = hit.path;
    out["source_id"] = hit.source_id;
    // Goes through the MatchType overload above, so the text is written and not the enum's number.
    out["match_type"] = hit.match_type;
    out["modified_at"] = hit.modified_at;
    out["size"] = hit.size;
    out["snippet"] = optional_text(hit.snippet);
    out["remote_id"] = optional_text(hit.remote_id);
}

} // namespace quillmoor::search::provider
