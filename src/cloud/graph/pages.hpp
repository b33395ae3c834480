#pragma once

// The large answers of Microsoft Graph, read quickly: delta pages, children
// pages and search pages. Each gives what the strict reading of its record
// gives, message for message.

#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "cloud/graph/records.hpp"

namespace quillmoor::cloud::graph_api {

// A delta page, as decode_body<DeltaResponse> reads it.
DecodeResult<DeltaResponse> decode_delta_page(const std::string& body);

// A delta page as the sync takes it: each item already made into its
// change, which spares the page's records.
struct DeltaChanges {
    std::vector<models::change_item::ChangeItem> changes;
    std::optional<std::string> next_link;
    std::optional<std::string> delta_link;
};

// What a read stopped between two items answers.
inline constexpr std::string_view STOPPED = "stopped";

// A delta page read into changes, failing as decode_delta_page fails;
// `stop` ends the read between items.
DecodeResult<DeltaChanges> decode_delta_changes(const std::string& body, const std::stop_token& stop = {});

// The next link of a delta page, when it has one: a look at the page
// before it is read, which checks nothing else.
std::optional<std::string> peek_next_link(const std::string& body);

// A children page, read leniently as ChildrenPage::read does; only text
// that is no JSON, or holds a member twice, fails.
DecodeResult<ChildrenPage> decode_children_page(const std::string& body);

// A search page, as decode_body<DriveItemSearchResponse> reads it.
DecodeResult<DriveItemSearchResponse> decode_search_page(const std::string& body);

} // namespace quillmoor::cloud::graph_api
