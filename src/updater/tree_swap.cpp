/*
 * Replaces the installed tree with an unpacked one by renaming, so no file is copied.
 * `swap_in_tree` tries a single exchange and turns to `move_aside_and_in` only when the error says
 * exchanging is unsupported; other errors end the attempt with the installed tree untouched. The
 * fallback leaves the old tree beside the new one under a marked name, and `remove_replaced_trees`
 * later finds it by that same name. The moves come in through `TreeMoves`, while removals call the
 * system directly.
 */
#include "updater/tree_swap.hpp"

#include <cerrno>
#include <filesystem>

#include <fmt/format.h>

#include "platform/sys_exchange.hpp"
#include "updater/log.hpp"

namespace quillmoor::updater {

namespace {

namespace fs = std::filesystem;
namespace sys = platform::sys;

constexpr const char* PREVIOUS_TREE_MARK = ".previous-";

// The file system or kernel has no RENAME_EXCHANGE; plain renames still work.
bool exchange_unsupported(int code) { return code == EINVAL || code == ENOSYS || code == ENOTSUP; }

// Without the right to change the tree's folder, the package manager's tools are the way.
bool lacks_rights(int code) { return code == EPERM || code == EACCES || code == EROFS || code == EXDEV; }

std::string move_failure(const support::Error& error) {
    if (lacks_rights(error.errno_code)) return NEEDS_PACKAGE_MANAGER;
    return "Failed to move the new app into place: " + error.message;
}

// For "/opt/app" this gives ".app.previous-". Creating and finding old trees both rely on it, so a
// changed form would leave earlier ones behind. `tree.dir` must not end in a slash, or its file
// name is empty.
std::string previous_tree_prefix(const InstalledTree& tree) {
    return "." + fs::path(tree.dir).filename().string() + PREVIOUS_TREE_MARK;
}

// A new empty folder beside the tree under a name no one else uses, for the old tree to be renamed over.
std::expected<std::string, std::string> place_aside(const InstalledTree& tree) {
    auto made = sys::make_unique_directory((fs::path(tree.dir).parent_path() / previous_tree_prefix(tree)).string());
    if (!made) return std::unexpected(move_failure(made.error()));
    return *made;
}

// The fallback: three renames, the last one only to undo the first.
std::expected<void, std::string> move_aside_and_in(const std::string& staging, const InstalledTree& tree,
                                                   const TreeMoves& moves) {
    auto aside = place_aside(tree);
    if (!aside) return std::unexpected(aside.error());
    // A rename can replace a folder only while that is empty, which the new one is. If it fails,
    // the installed tree has not moved and just the empty folder needs removing.
    if (auto moved_aside = moves.rename(tree.dir, *aside, sys::RenameMode::Replace); !moved_aside) {
        remove_tree_quietly(*aside);
        return std::unexpected(move_failure(moved_aside.error()));
    }
    // Nothing should bear the tree's name at this point; NoReplace makes the move fail if
    // something took it meanwhile.
    auto moved_in = moves.rename(staging, tree.dir, sys::RenameMode::NoReplace);
    if (moved_in) return {};
    if (auto restored = moves.rename(*aside, tree.dir, sys::RenameMode::NoReplace); !restored) {
        logger()->error("Failed to restore {} from {}: {}", tree.dir, *aside, restored.error().message);
        // The message names the folder because the old app now exists only there.
        return std::unexpected(
            fmt::format("failed to install the update and to restore the previous app, which was left at {}", *aside));
    }
    // Reports why the new tree could not move in, as the old one is back in place.
    return std::unexpected(move_failure(moved_in.error()));
}

} // namespace

TreeMoves TreeMoves::system() { return TreeMoves{.exchange = sys::exchange_paths, .rename = sys::rename_entry}; }

std::expected<void, std::string> swap_in_tree(const std::string& staging, const InstalledTree& tree,
                                              const TreeMoves& moves) {
    auto exchanged = moves.exchange(staging, tree.dir);
    if (exchanged) {
        // The install has already succeeded, so a failed removal is only logged.
        remove_tree_quietly(staging); // now the previous tree
        return {};
    }
    auto swapped = exchange_unsupported(exchanged.error().errno_code)
                       ? move_aside_and_in(staging, tree, moves)
                       : std::expected<void, std::string>(std::unexpect, move_failure(exchanged.error()));
    // `staging` is gone after a failure as well, so another try needs a fresh unpack.
    if (!swapped) remove_tree_quietly(staging);
    return swapped;
}

void remove_replaced_trees(const InstalledTree& tree) {
    std::string prefix = previous_tree_prefix(tree);
    std::error_code ec;
    // If the parent folder cannot be opened, the iterator starts at its end and nothing is
    // removed.
    for (const auto& entry : fs::directory_iterator(fs::path(tree.dir).parent_path(), ec)) {
        std::string name = entry.path().filename().string();
        if (!name.starts_with(prefix) || entry.path() == fs::path(tree.dir)) continue;
        logger()->info("Removing the tree the last update replaced: {}", entry.path().string());
        remove_tree_quietly(entry.path().string());
    }
}

void remove_tree_quietly(const std::string& dir) {
    if (auto removed = sys::remove_tree(dir); !removed)
        logger()->warn("Failed to remove {}: {}", dir, removed.error().message);
}

} // namespace quillmoor::updater
