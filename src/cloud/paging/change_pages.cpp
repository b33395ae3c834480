/*
 * Asks a provider's client for one page per call and turns its answer into a ChangePage that reads
 * the same for both. The caller hands each page's position back in until last is set, and only
 * then is final_token filled. Nothing is kept between calls, and a client's error goes back to the
 * caller, who can test it with the two expiry checks.
 */
#include "cloud/paging/change_pages.hpp"

#include "cloud/dropbox/client.hpp"
#include "cloud/graph/client.hpp"
#include "support/error.hpp"

namespace quillmoor::cloud::paging {

asio::awaitable<types::Result<ChangePage>> next_dropbox_page(const dropbox_api::DropboxClient& client,
                                                             std::optional<std::string> position) {
    types::Result<dropbox_api::DropboxListFolderResult> page;
    if (position)
        page = co_await client.list_folder_continue(std::move(*position));
    else {
        std::string root;
        page = co_await client.list_folder(std::move(root), true);
    }
    if (!page) co_return std::unexpected(std::move(page.error()));
    ChangePage out;
    out.changes.reserve(page->entries.size());
    for (const auto& entry : page->entries) out.changes.push_back(entry.to_change_item());
    // Copied, not moved: on the last page the same cursor is moved into final_token two lines on.
    out.position = page->cursor;
    out.last = !page->has_more;
    if (out.last) out.final_token = std::move(page->cursor);
    co_return out;
}

asio::awaitable<types::Result<ChangePage>> next_graph_page(const graph_api::GraphClient& client,
                                                           std::optional<std::string> position) {
    CO_TRY_ASSIGN(auto page, co_await client.fetch_delta(std::move(position)));
    ChangePage out;
    out.changes.reserve(page.value.size());
    for (const auto& item : page.value) out.changes.push_back(item.to_change_item());
    out.position = page.next_link;
    // A missing next link marks the end; only then is the delta link taken.
    out.last = !page.next_link;
    if (out.last) out.final_token = std::move(page.delta_link);
    co_return out;
}

bool dropbox_position_expired(const types::CloudError& error) {
    return error.kind == types::CloudErrorKind::Api && error.status == 409;
}

bool graph_position_expired(const types::CloudError& error) {
    return error.kind == types::CloudErrorKind::Api && error.status == 410;
}

} // namespace quillmoor::cloud::paging
