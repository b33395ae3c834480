/*
 * Writes the event payloads as JSON; nlohmann finds these overloads by argument-dependent lookup
 * when a payload is assigned to an ordered_json. Each starts by replacing the target with an empty
 * object, so earlier content is dropped and the keys keep their order of insertion.
 */
#include "search/cloud_search/payloads.hpp"

#include <nlohmann/json.hpp>

namespace quillmoor::search::cloud_search {

void to_json(nlohmann::ordered_json& out, const CloudSearchResultsPayload& payload) {
    out = nlohmann::ordered_json::object();
    out["search_id"] = payload.search_id;
    out["provider"] = payload.provider;
    out["source_id"] = payload.source_id;
    out["results"] = payload.results;
}

void to_json(nlohmann::ordered_json& out, const CloudSearchErrorPayload& payload) {
    out = nlohmann::ordered_json::object();
    out["search_id"] = payload.search_id;
    out["provider"] = payload.provider;
    out["error"] = payload.error;
}

void to_json(nlohmann::ordered_json& out, const CloudSearchCompletePayload& payload) {
    out = nlohmann::ordered_json::object();
    out["search_id"] = payload.search_id;
}

} // namespace quillmoor::search::cloud_search
