#pragma once

#include <expected>
#include <functional>
#include <string>

#include "platform/sys_files.hpp"
#include "support/error.hpp"
#include "updater/install.hpp"

namespace quillmoor::updater {

// The file-system steps of putting a new tree in place of the installed one;
// tests replace them to make a step fail.
struct TreeMoves {
    std::function<support::Result<void>(const std::string& a, const std::string& b)> exchange;
    std::function<support::Result<void>(const std::string& from, const std::string& to, platform::sys::RenameMode)>
        rename;

    // The real system calls.
    static TreeMoves system();
};

// Puts the unpacked tree `staging` in place of `tree`: in one exchange, or,
// where the file system cannot exchange, by moving the installed tree aside
// and the new one in, moving the old one back when that fails. The previous
// tree is removed at once after an exchange; one moved aside holds the
// running program and is removed by the next start.
std::expected<void, std::string> swap_in_tree(const std::string& staging, const InstalledTree& tree,
                                              const TreeMoves& moves);

// Removes the trees earlier installs moved aside beside `tree`.
void remove_replaced_trees(const InstalledTree& tree);

// Removes a folder tree; a failure is logged, never answered.
void remove_tree_quietly(const std::string& dir);

} // namespace quillmoor::updater
