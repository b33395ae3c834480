#pragma once

// The large answers of Dropbox, read quickly: listing pages (the change
// pages of a sync and folder listings) and search pages. Each gives what
// decode_body gives for its record, message for message.

#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "cloud/dropbox/records.hpp"

namespace quillmoor::cloud::dropbox_api {

// A list_folder or list_folder/continue answer.
DecodeResult<DropboxListFolderResult> decode_list_folder_page(const std::string& body);

// A change page as the sync takes it: each entry already made into its
// change, which spares the page's records.
struct ListFolderChanges {
    std::vector<models::change_item::ChangeItem> changes;
    std::string cursor;
    bool has_more = false;
};

// What a read stopped between two entries answers.
inline constexpr std::string_view STOPPED = "stopped";

// A list_folder or list_folder/continue answer read into changes, failing
// as decode_list_folder_page fails; `stop` ends the read between entries.
DecodeResult<ListFolderChanges> decode_list_folder_changes(const std::string& body, const std::stop_token& stop = {});

// The cursor of the page after this listing page, when the page says one
// follows: a look at the page before it is read, which checks nothing else.
std::optional<std::string> peek_next_cursor(const std::string& body);

// A search_v2 or search/continue_v2 answer.
DecodeResult<SearchV2Response> decode_search_page(const std::string& body);

} // namespace quillmoor::cloud::dropbox_api
