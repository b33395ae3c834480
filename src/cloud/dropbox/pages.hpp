#pragma once

// The large answers of Dropbox, read quickly: listing pages (the change
// pages of a sync and folder listings) and search pages. Each gives what
// decode_body gives for its record, message for message.

#include <string_view>

#include "cloud/dropbox/records.hpp"

namespace quillmoor::cloud::dropbox_api {

// A list_folder or list_folder/continue answer.
DecodeResult<DropboxListFolderResult> decode_list_folder_page(std::string_view body);

// A search_v2 or search/continue_v2 answer.
DecodeResult<SearchV2Response> decode_search_page(std::string_view body);

} // namespace quillmoor::cloud::dropbox_api
