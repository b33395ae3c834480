#pragma once

// The cloud course of the source commands that refresh, resynchronise,
// re-pattern and remove a source.

#include <expected>
#include <string>

#include <asio/awaitable.hpp>

#include "commands/source/cloud_course.hpp"

namespace quillmoor::commands::source {

// Refresh: a run from the stored cursor. Full resync and ignore-pattern
// change: the cursor cleared first, so the run lists everything, and its
// reconciliation removes only what the listing (under the source's
// patterns) no longer names: rows kept keep their ids, tags and labels.
std::expected<void, std::string> start_cloud_sync(const CloudWork& work, const models::source::Source& source,
                                                  CloudTask task);

// Before a cloud source is marked "removing": its run is cancelled and
// awaited, its Dropbox token revoked, and its tokens deleted in both forms.
// Blocking keychain calls: run it on the blocking pool.
asio::awaitable<void> release_cloud_source(const CloudWork& work, const models::source::Source& source);

} // namespace quillmoor::commands::source
