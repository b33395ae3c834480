#pragma once

#include <chrono>
#include <expected>
#include <functional>
#include <optional>
#include <string>

#include "support/error.hpp"

namespace quillmoor::operations::local {

// How long a caller waits for the Trash before it gives up.
inline constexpr std::chrono::seconds TRASH_WAIT{10};

// The outcome of moving one requested path to the Trash.
struct DeleteFileResult {
    std::string path;
    std::optional<std::string> error;
    bool success = false;
};

// Moves one item to the Trash on a short-lived worker thread and waits at
// most TRASH_WAIT. A parent folder without write bits is refused at once.
std::expected<void, std::string> trash_one(const std::string& path);

// trash_one over a given Trash call and wait, for tests.
using TrashCall = std::function<support::Result<void>(const std::string&)>;
std::expected<void, std::string> trash_one_with(const std::string& path, const TrashCall& call,
                                                std::chrono::milliseconds wait);

// trash_one, except that an item which left its place counts as trashed
// whatever the Trash answered: the catalogue follows the disk.
DeleteFileResult trash_and_confirm(const std::string& path);

} // namespace quillmoor::operations::local
