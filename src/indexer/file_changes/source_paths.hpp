#pragma once

// Which paths a change of a local source may write. A reported path is
// outside input: it must be a clean absolute path strictly below that
// source's folder and not inside another local source's folder nested there,
// or the catalogue (which assistants read over MCP) could be made to list
// any file of the machine.

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>

namespace quillmoor::indexer::file_changes {

// The folders of the local sources, as stored.
struct SourceRoots {
    std::int64_t source_id = 0;
    std::string root;                    // the changed source's folder
    std::span<const std::string> others; // every other local source's folder
};

// Nothing when `path` may be written for the source; otherwise why not.
std::expected<void, std::string> check_change_path(std::string_view path, const SourceRoots& roots);

} // namespace quillmoor::indexer::file_changes
