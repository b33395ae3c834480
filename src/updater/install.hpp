#pragma once

#include <expected>
#include <string>
#include <string_view>

namespace quillmoor::updater {

// The folder the running executable was installed in, and its file name.
struct InstalledTree {
    std::string dir;
    std::string executable;
};

// The answer where the tree belongs to the system or cannot be swapped.
inline constexpr const char* NEEDS_PACKAGE_MANAGER =
    "This installation cannot replace itself; install the update with the system's package manager";

// The running executable's tree, from /proc/self/exe.
std::expected<InstalledTree, std::string> running_tree();

struct TreeMoves;

// Unpacks the verified package beside the tree and swaps it in (see
// swap_in_tree). Nothing is swapped when any step before the swap fails.
// Gives the new executable's path.
std::expected<std::string, std::string> install_package(std::string_view package, const InstalledTree& tree);
std::expected<std::string, std::string> install_package(std::string_view package, const InstalledTree& tree,
                                                        const TreeMoves& moves);

} // namespace quillmoor::updater
