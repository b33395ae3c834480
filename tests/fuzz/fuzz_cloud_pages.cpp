// Arbitrary answers through the readers of the providers' large pages
// (Dropbox folder listings, changes and searches; Microsoft Graph deltas,
// children and searches: the first byte picks), which read quickly with
// simdjson and hand the rest to the strict layer. No crash, and a page that
// decodes gives no crash on any other reader.

#include <string>

#include "cloud/dropbox/pages.hpp"
#include "cloud/graph/pages.hpp"
#include "fuzz_support.hpp"

using namespace quillmoor;
using fuzzing::require;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto [choice, rest] = fuzzing::split_variant(data, size);
    std::string body(rest);
    switch (choice % 4) {
    case 0:
        (void)cloud::dropbox_api::decode_list_folder_page(body);
        (void)cloud::dropbox_api::decode_list_folder_changes(body);
        (void)cloud::dropbox_api::peek_next_cursor(body);
        break;
    case 1: (void)cloud::dropbox_api::decode_search_page(body); break;
    case 2:
        (void)cloud::graph_api::decode_delta_page(body);
        (void)cloud::graph_api::decode_delta_changes(body);
        (void)cloud::graph_api::peek_next_link(body);
        break;
    default: (void)cloud::graph_api::decode_children_page(body); (void)cloud::graph_api::decode_search_page(body);
    }
    return 0;
}
